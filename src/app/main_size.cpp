/*
 * Measures the main window for sizing other windows and turns each missing measurement into its
 * own failure text. An inner width of 2400 at scale 1.5 gives 1600.
 */
#include "app/main_size.h"

#include <string>
#include <string_view>

#include "dispatch/failure.h"

namespace mosk::app {

namespace {

[[noreturn]] void fail(std::string_view prefix) {
  throw dispatch::TextFailure(std::string(prefix) + "window geometry not available");
}

}  // namespace

std::pair<double, double> main_logical_size(const platform::Shell& shell) {
  if (!shell.has_window("main")) throw dispatch::TextFailure("main window not found");
  const auto main = shell.window_metrics("main");
  if (!main || !main->inner_size) fail("read main inner_size: ");
  // Also keeps zero out of the divisions below.
  if (!main->scale_factor || *main->scale_factor <= 0) fail("read main scale_factor: ");
  const double scale = *main->scale_factor;
  return {main->inner_size->first / scale, main->inner_size->second / scale};
}

}  // namespace mosk::app
