#pragma once
// The one seam between the backend and everything windowed. The headless
// implementation has no real windows; a GUI shell implements the same.
// Only what the backend uses so far is declared; dialogs, the opener,
// printing and window geometry join when their commands are built.
#include <filesystem>
#include <string_view>

#include "json/value.h"

namespace mosk::platform {

// The labels of the windows the interface runs in.
inline constexpr std::string_view kWindowLabels[] = {"main", "fonts", "library", "print-preview"};
bool is_window_label(std::string_view label);

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to every window. Safe from any thread; never throws.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Whether a window with this label is open.
  virtual bool has_window(std::string_view label) const = 0;
  // The application configuration and data folder.
  virtual const std::filesystem::path& config_dir() const = 0;
  // The folder of the bundled resources.
  virtual const std::filesystem::path& resource_dir() const = 0;
};

}  // namespace mosk::platform
