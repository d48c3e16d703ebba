#pragma once
// The display the environment names for a windowed shell, Wayland first.
#include <cstdlib>
#include <optional>
#include <string>

namespace mosk::platform {

// "WAYLAND_DISPLAY=wayland-0" or "DISPLAY=:0"; none when neither is set or
// both are empty.
inline std::optional<std::string> named_display() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(name) + "=" + value;
  }
  return std::nullopt;
}

}  // namespace mosk::platform
