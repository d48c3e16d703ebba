#pragma once
// Telling a machine without xdg-mime from a failed registration: where the
// tool cannot be found, register_scheme (desktop_entry.h) writes and runs
// nothing and gives one reason that says what is missing.
#include <string_view>

namespace mosk::platform {

bool is_missing_tool_reason(std::string_view reason);

}  // namespace mosk::platform
