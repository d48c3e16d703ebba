#pragma once
#include <string_view>

namespace mosk::config {
// Matches `text` against a pattern where "*" stands for any run of characters
// (including none) and every other character for itself.
bool glob_match(std::string_view pattern, std::string_view text);
}  // namespace mosk::config
