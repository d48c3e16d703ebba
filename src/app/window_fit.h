#pragma once
// Keeping the restored main window inside the work area of its monitor.
// All rectangles are in logical pixels (physical pixels divided by a scale).
#include <optional>
#include <string>

#include "platform/shell.h"

namespace mosk::app {

struct WindowRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};
struct WorkArea {
  double x = 0, y = 0, width = 0, height = 0;
};

// The rectangle the window is moved to, or none when it already fits
// (an overhang of up to half a pixel counts as fitting).
std::optional<WindowRect> fit_to_work_area(const WindowRect& window, const WorkArea& area);

// "WindowRect { x: 10.0, y: 20.0, width: 800.0, height: 600.0 }".
std::string diagnostic(const WindowRect& r);
std::string diagnostic(const WorkArea& a);

// Measures the main window through the shell and, when it runs past the
// work area, logs and places it (minimum size, size, position). A maximized
// window, or one that can't be measured, is left alone. Never fails.
void main_window_fit(platform::Shell& shell);

}  // namespace mosk::app
