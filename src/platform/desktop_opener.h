#pragma once
// Opening an address in the user's default browser the freedesktop way:
// `xdg-open ADDRESS`, started directly (no shell reads the address) and not
// waited for; a watcher thread collects its exit so no zombie is left.
#include <string>

namespace mosk::platform {

// Throws std::runtime_error ("xdg-open: No such file or directory") when
// the program cannot be started. Its exit status is not seen: the desktop
// reports its own failures to the user.
void open_with_desktop(const std::string& address, const std::string& program = "xdg-open");

}  // namespace mosk::platform
