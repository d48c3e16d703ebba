#pragma once
#include <optional>
#include <string>

namespace mosk {
// The environment variable's value when it is set and valid UTF-8 (an empty
// value counts); none otherwise. Read afresh at every call.
std::optional<std::string> env_text(const char* name);
}  // namespace mosk
