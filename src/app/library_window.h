#pragma once
// The product library's own window, "library", beside the main window: its
// size and place when it is created, and the two commands that open and
// close it. Undecorated (the page draws its title bar), created hidden and
// shown at the end. Its geometry is saved at its close request
// (window_events.cpp) and is where the next opening starts. All sizes and
// positions are logical pixels.
#include <optional>
#include <string>
#include <utility>

#include "app/window_fit.h"
#include "app/window_geometry.h"
#include "platform/shell.h"

namespace mosk::app::library_window {

inline constexpr std::string_view kLabel = "library";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kTitle = "Mosk Desk";
inline constexpr double kMinWidth = 320;
inline constexpr double kMinHeight = 420;

// The main window's content area and the work area of its monitor (none
// when that can't be told); none when the window can't be measured.
struct Placement {
  WindowRect content;
  std::optional<WindowRect> work_area;
};
std::optional<Placement> main_window_placement(const platform::Shell& shell);

// The saved size where present, finite and above 0 (each side on its own),
// else the default; then at least the minimum and at most the work area
// (the minimum winning when the area is smaller).
std::pair<double, double> clamp_window_size(const LibraryGeometry& saved, double default_width, double default_height,
                                            double min_width, double min_height,
                                            const std::optional<WindowRect>& work_area);
// Just right of the anchor, top edges level; pushed inside the work area as
// far as the size allows (its left or top edge when the window is larger).
std::pair<double, double> clamp_window_position(const WindowRect& anchor, const std::optional<WindowRect>& work_area,
                                                double width, double height);
// Moves the window so that its content area's top-left corner lands on
// (x, y), whatever its frame measures. Failures are ignored.
void move_content_to(platform::Shell& shell, std::pair<double, double> size, double x, double y);

// Whether (x, y) lies on a monitor's work area; true when the shell lists
// no monitors (nothing to check against).
bool on_some_monitor(const platform::Shell& shell, double x, double y);

// library_window_open: focuses an open library window; otherwise creates,
// places and shows it. Returns "library". Throws dispatch::TextFailure with
// the texts "main window not found", "read main inner_size: ...", "read
// main scale_factor: ...", "build parented library window: ...", "build
// library window: ...", "show library window: ...", "focus existing
// library window: ...".
std::string open(platform::Shell& shell);
// library_window_close: a close request as the window's own button would
// send; nothing when it is not open. TextFailure "close library window: ...".
void close(platform::Shell& shell);

}  // namespace mosk::app::library_window
