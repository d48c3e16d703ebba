#pragma once
// The fonts window: the font manager in a window of its own ("fonts"),
// opened by the main window with a mode ("browse", "apply", "apply:TARGET")
// that the window's page takes with fonts_window_take_mode when it starts
// and again at each "fonts:mode-refresh".
#include <string>
#include <utility>

#include "app/window_geometry.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::app {

// A new fonts window beside a main window of `main_size` logical pixels:
// the saved size, else 65 % x 75 % of the main window but at least
// 900 x 680; never under 720 x 560. At the saved place when both x and y
// were saved, else centred. Owned by the main window.
platform::WindowSpec fonts_window_spec(std::pair<double, double> main_size, const FontsGeometry& saved);

// Stores `mode` for the window (replacing a mode not yet taken), then
// refreshes an open fonts window ("fonts:mode-refresh", focus) or creates,
// shows and focuses a new one. Returns the label "fonts". Failures are
// dispatch::TextFailure; the mode stays stored.
std::string open_fonts_window(state::AppStates& states, platform::Shell& shell, std::string mode);

}  // namespace mosk::app
