#pragma once
// The main window: the configuration's window at the size, position and
// maximized state it had when it was last closed. The state lives in
// "main_window_state.json" in the configuration folder, written at the main
// window's close request and read when the window is created; a file that
// can't be used gives the configured size, centred.
#include <optional>

#include "config/context.h"
#include "json/record.h"
#include "platform/shell.h"

namespace mosk::app {

// Client-area size and outer-frame position in logical pixels. While the
// window is maximized, the size and position it had before are kept.
struct MainWindowState {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<bool> maximized;
  bool operator==(const MainWindowState&) const = default;
};
inline auto json_record(json::Tag<MainWindowState>) {
  using S = MainWindowState;
  return json::record<S>("MainWindowState", json::field("width", &S::width), json::field("height", &S::height),
                         json::field("x", &S::x), json::field("y", &S::y), json::field("maximized", &S::maximized));
}

// The file's state; all none when it is missing or unusable.
MainWindowState load_main_window_state(const platform::Shell& shell);

// The window the shell opens at start-up: the configured main window (title,
// page, size, minimum size, decorations, file drops) with the saved state
// applied. A saved size below the minimum is raised to it.
platform::WindowSpec main_window_spec(const config::AppContext& context, const platform::Shell& shell);

// The close handler's work: measures the main window through the shell and
// saves its state; a window the shell can't measure saves nothing. Failures
// are ignored.
void save_main_window_state(const platform::Shell& shell);

}  // namespace mosk::app
