#include "app/fonts_window.h"

#include <algorithm>
#include <stdexcept>

#include "app/handover.h"
#include "dispatch/failure.h"
#include "util/log.h"

namespace mosk::app {

namespace {

constexpr std::string_view kLabel = window_label(AuxWindow::Fonts);

[[noreturn]] void fail(std::string_view prefix, std::string_view text) {
  throw dispatch::TextFailure(std::string(prefix) + std::string(text));
}

// The main window's inner size in logical pixels.
std::pair<double, double> main_logical_size(const platform::Shell& shell) {
  const auto metrics = shell.window_metrics("main");
  if (!metrics || !metrics->inner_size) fail("read main inner_size: ", "the window can't be measured");
  if (!metrics->scale_factor || *metrics->scale_factor <= 0) fail("read main scale_factor: ", "not reported");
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
    fail("build parented fonts window: ", e.what());
  }
  spec.owner.reset();
  try {
    shell.create_window(spec);
  } catch (const std::runtime_error& e) {
    fail("build fonts window: ", e.what());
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

std::string open_fonts_window(AppStates& states, platform::Shell& shell, std::string mode) {
  store_fonts_mode(states.fonts_window_mode, std::move(mode));
  if (shell.has_window(kLabel)) {
    // The open window takes the new mode at the refresh; it stays where it is.
    shell.emit("fonts:mode-refresh", nullptr);
    try {
      shell.focus_window(kLabel);
    } catch (const std::runtime_error& e) {
      fail("focus existing fonts window: ", e.what());
    }
    return std::string(kLabel);
  }
  if (!shell.has_window("main")) fail("main window not found", "");
  create(shell, fonts_window_spec(main_logical_size(shell), load_geometry<AuxWindow::Fonts>(shell)));
  try {
    shell.show_window(kLabel);
  } catch (const std::runtime_error& e) {
    fail("show fonts window: ", e.what());
  }
  try {
    shell.focus_window(kLabel);
  } catch (const std::runtime_error&) {
    // shown without the focus
  }
  return std::string(kLabel);
}

}  // namespace mosk::app
