/*
 * Measures the main window, builds an auxiliary window and brings it forward, turning the shell's
 * exceptions into dispatch::TextFailure so that an open command fails with a worded text. Nothing
 * is kept here between calls.
 */
#include "app/aux_window.h"

#include <string>

#include "dispatch/failure.h"

namespace mosk::app {

std::pair<double, double> main_logical_size(const platform::Shell& shell) {
  if (!shell.has_window("main")) throw dispatch::TextFailure("main window not found");
  const auto main = shell.window_metrics("main");
  if (!main || !main->inner_size) throw dispatch::TextFailure("read main inner_size: window geometry not available");
  // The scale is the divisor below, so zero or less is refused along with a missing one. An inner
  // size of 1800 by 1200 at scale 1.5 gives 1200 by 800.
  if (!main->scale_factor || *main->scale_factor <= 0)
    throw dispatch::TextFailure("read main scale_factor: window geometry not available");
  const double scale = *main->scale_factor;
  return {main->inner_size->first / scale, main->inner_size->second / scale};
}

void build_owned(platform::Shell& shell, platform::WindowSpec spec, std::string_view name) {
  try {
    shell.create_window(spec);
    return;
  } catch (const platform::WindowOwnerRefused&) {
    // Only this refusal reaches the second attempt. The spec is a by-value copy, so dropping the
    // owner leaves the caller's own spec as it was.
    spec.owner.reset();
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("build parented " + std::string(name) + " window: " + e.what());
  }
  try {
    shell.create_window(spec);
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("build " + std::string(name) + " window: " + e.what());
  }
}

void show_and_focus(platform::Shell& shell, std::string_view label, std::string_view name) {
  try {
    shell.show_window(label);
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("show " + std::string(name) + " window: " + e.what());
  }
  try {
    shell.focus_window(label);
  } catch (const std::exception&) {
    // Shown without the focus: the window is there all the same.
  }
}

}  // namespace mosk::app
