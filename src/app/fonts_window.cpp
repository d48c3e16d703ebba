#include "app/fonts_window.h"

#include <algorithm>
#include <stdexcept>

#include "app/aux_window.h"
#include "app/handover.h"
#include "dispatch/failure.h"
#include "util/log.h"

namespace mosk::app {

namespace {

constexpr std::string_view kLabel = window_label(AuxWindow::Fonts);

// The main window's inner size in logical pixels, as the fonts window's own
// texts report a main window that cannot be measured (aux_window.h's
// main_logical_size words them for the library and preview windows).
std::pair<double, double> fonts_main_size(const platform::Shell& shell) {
  const auto metrics = shell.window_metrics("main");
  if (!metrics || !metrics->inner_size)
    throw dispatch::TextFailure("read main inner_size: the window can't be measured");
  if (!metrics->scale_factor || *metrics->scale_factor <= 0)
    throw dispatch::TextFailure("read main scale_factor: not reported");
  const double scale = *metrics->scale_factor;
  return {metrics->inner_size->first / scale, metrics->inner_size->second / scale};
}

// Owned by the main window; on its own when the owner is refused. A failed
// build is not tried again.
void create(platform::Shell& shell, platform::WindowSpec spec) {
  try {
    shell.create_window(spec);
    return;
  } catch (const platform::WindowOwnerRefused& e) {
    log_line("fonts_window_open", "the fonts window opens without its owner: " + std::string(e.what()));
  } catch (const std::runtime_error& e) {
    throw dispatch::TextFailure("build parented fonts window: " + std::string(e.what()));
  }
  spec.owner.reset();
  try {
    shell.create_window(spec);
  } catch (const std::runtime_error& e) {
    throw dispatch::TextFailure("build fonts window: " + std::string(e.what()));
  }
}

}  // namespace

platform::WindowSpec fonts_window_spec(std::pair<double, double> main_size, const FontsGeometry& saved) {
  platform::WindowSpec spec;
  spec.label = std::string(kLabel);
  spec.title = "Mosk Fonts";
  // Times 65 then over 100: whole sizes give whole results (0.65 has no
  // exact binary form).
  const double width = saved.width.value_or(std::max(main_size.first * 65 / 100, 900.0));
  const double height = saved.height.value_or(std::max(main_size.second * 75 / 100, 680.0));
  spec.inner_size = {std::max(width, 720.0), std::max(height, 560.0)};
  spec.min_inner_size = std::pair{720.0, 560.0};
  if (saved.x && saved.y) spec.position = std::pair{*saved.x, *saved.y};
  spec.owner = "main";
  return spec;
}

std::string open_fonts_window(state::AppStates& states, platform::Shell& shell, std::string mode) {
  store_fonts_mode(states.fonts_window_mode, std::move(mode));
  if (shell.has_window(kLabel)) {
    // The open window takes the new mode at the refresh; it stays where it is.
    shell.emit("fonts:mode-refresh", nullptr);
    try {
      shell.focus_window(kLabel);
    } catch (const std::runtime_error& e) {
      throw dispatch::TextFailure("focus existing fonts window: " + std::string(e.what()));
    }
    return std::string(kLabel);
  }
  if (!shell.has_window("main")) throw dispatch::TextFailure("main window not found");
  create(shell, fonts_window_spec(fonts_main_size(shell), load_geometry<AuxWindow::Fonts>(shell)));
  show_and_focus(shell, kLabel, "fonts");
  return std::string(kLabel);
}

}  // namespace mosk::app
