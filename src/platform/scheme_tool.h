#pragma once
// Telling a machine without xdg-mime from a failed registration: where the
// tool cannot be found, register_scheme (desktop_entry.h) writes and runs
// nothing and gives one reason that says what is missing.
//
// Nor is a shell without a registration (an instance with a configuration
// folder of its own, which leaves the desktop's handler to the default
// folder's) a failure: Shell::register_url_scheme gives this one reason.
#include <string_view>

namespace mosk::platform {

bool is_missing_tool_reason(std::string_view reason);

inline constexpr std::string_view kSchemeRegistrationOff = "desktop registration is off for this instance";

}  // namespace mosk::platform
