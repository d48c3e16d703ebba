#pragma once
// The one listener of every window's events. It turns drags of files into
// the interface's events:
//   "library:asset_hover" {x, y}       a prepared drag-out file enters or moves
//   "library:asset_hover_end" null     every leave and every drop, first
//   "library:asset_dropped" {payload, x, y}  a dropped drag-out file's sidecar
//   "board:image_drop" {path, x, y}    a dropped image or PDF, by its name
// At a window's close request it saves the window's geometry (the main
// window's state, the auxiliary windows' geometry files) and, for the main
// window, closes the library window; the library window's close request
// then emits "library:closed" (null) while the main window is open. The end of a page's process is logged.
// Positions are passed on exactly as the shell reports them. Never fails.
#include <string_view>

#include "state/states.h"
#include "platform/shell.h"

namespace mosk::app {

void handle_window_event(state::AppStates& states, platform::Shell& shell, std::string_view window,
                         const platform::WindowEvent& event);

}  // namespace mosk::app
