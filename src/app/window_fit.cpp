/*
 * Moves and shrinks the main window when its client area runs past the monitor's work area.
 * Measurements come from the shell in physical pixels, are brought to logical ones, go through the
 * pure fitting function and return to the shell as one placement. Nothing is kept between calls,
 * and a window that fits is not touched.
 */
#include "app/window_fit.h"

#include <algorithm>

#include "util/log.h"
#include "util/number_text.h"

namespace mosk::app {

namespace {

// Whole numbers get ".0", so 800 reads "800.0"; text with a point, an exponent or the "n" of nan
// and inf stays as it is.
std::string float_debug(double v) {
  std::string s = format_float_display(v);
  if (s.find_first_of(".eEnN") == std::string::npos) s += ".0";
  return s;
}

std::string four(std::string_view name, double x, double y, double w, double h) {
  return std::string(name) + " { x: " + float_debug(x) + ", y: " + float_debug(y) + ", width: " + float_debug(w) +
         ", height: " + float_debug(h) + " }";
}

}  // namespace

std::optional<WindowRect> fit_to_work_area(const WindowRect& w, const WorkArea& a) {
  constexpr double kSlack = 0.5;
  bool fits = w.x >= a.x - kSlack && w.y >= a.y - kSlack && w.x + w.width <= a.x + a.width + kSlack &&
              w.y + w.height <= a.y + a.height + kSlack;
  if (fits) return std::nullopt;
  WindowRect r;
  // Size is settled before position, because the clamps below use the reduced size. In an area
  // from 0 to 1920, a window at x 1500 and 800 wide keeps its width and moves to 1120.
  r.width = std::min(w.width, a.width);
  r.height = std::min(w.height, a.height);
  // The inner max keeps the upper bound from falling below a.x through rounding; std::clamp is
  // undefined when its bounds are reversed.
  r.x = std::clamp(w.x, a.x, std::max(a.x, a.x + a.width - r.width));
  r.y = std::clamp(w.y, a.y, std::max(a.y, a.y + a.height - r.height));
  return r;
}

std::string diagnostic(const WindowRect& r) { return four("WindowRect", r.x, r.y, r.width, r.height); }
std::string diagnostic(const WorkArea& a) { return four("WorkArea", a.x, a.y, a.width, a.height); }

void main_window_fit(platform::Shell& shell) {
  auto m = shell.window_metrics("main");
  if (!m || m->maximized) return;
  if (!m->scale_factor || !m->inner_position || !m->inner_size) return;
  auto monitor = shell.window_monitor("main");
  if (!monitor) return;
  double s = *m->scale_factor;
  WindowRect window{m->inner_position->first / s, m->inner_position->second / s, m->inner_size->first / s,
                    m->inner_size->second / s};
  // The monitor's rectangle is divided by the monitor's own scale, the window's by the window's.
  double ms = monitor->scale_factor;
  WorkArea area{monitor->x / ms, monitor->y / ms, monitor->width / ms, monitor->height / ms};
  auto fitted = fit_to_work_area(window, area);
  if (!fitted) return;
  log_line("main_window_fit", diagnostic(window) + " runs past " + diagnostic(area) + "; fitting to " +
                                  diagnostic(*fitted));
  // The fitted rectangle describes the client area, so the frame's left and top offsets are
  // subtracted from the position passed on. Without an outer position they stay 0.
  double frame_x = 0, frame_y = 0;
  if (m->outer_position) {
    frame_x = (m->inner_position->first - m->outer_position->first) / s;
    frame_y = (m->inner_position->second - m->outer_position->second) / s;
  }
  // The minimum size is capped by the work area: on an area 800 wide it is 800, not 960, and so
  // never exceeds the space there is.
  shell.place_window("main", {std::min(area.width, 960.0), std::min(area.height, 600.0)},
                     {fitted->width, fitted->height}, {fitted->x - frame_x, fitted->y - frame_y});
}

}  // namespace mosk::app
