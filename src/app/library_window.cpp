/*
 * Opens, places and closes the library window. Opening focuses an existing window or else works
 * out a size from the saved geometry, the main window and its work area, then takes a saved point
 * or one beside the main window. The window is built hidden, corrected for its frame if its place
 * was computed, and shown last. Physical measurements are divided by a scale factor before they
 * are compared with the logical sizes.
 */
#include "app/library_window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/aux_window.h"
#include "dispatch/failure.h"

namespace mosk::app::library_window {

namespace {

// A scale factor of zero or less is treated as 1, which avoids a division by zero.
WindowRect logical(const platform::MonitorArea& a) {
  const double s = a.scale_factor > 0 ? a.scale_factor : 1.0;
  return {a.x / s, a.y / s, a.width / s, a.height / s};
}

double saved_or(const std::optional<double>& saved, double fallback) {
  return saved && std::isfinite(*saved) && *saved > 0 ? *saved : fallback;
}

}  // namespace

// Every measurement except the work area is required. Without a work area the placement is still
// returned, and the clamping functions then skip that limit.
std::optional<Placement> main_window_placement(const platform::Shell& shell) {
  auto m = shell.window_metrics(kMainLabel);
  if (!m || !m->scale_factor || !m->inner_position || !m->inner_size || *m->scale_factor <= 0) return std::nullopt;
  const double s = *m->scale_factor;
  Placement p{{m->inner_position->first / s, m->inner_position->second / s, m->inner_size->first / s,
               m->inner_size->second / s},
              std::nullopt};
  if (auto area = shell.window_monitor(kMainLabel)) p.work_area = logical(*area);
  return p;
}

std::pair<double, double> clamp_window_size(const LibraryGeometry& saved, double default_width, double default_height,
                                            double min_width, double min_height,
                                            const std::optional<WindowRect>& work_area) {
  double w = std::max(min_width, saved_or(saved.width, default_width));
  double h = std::max(min_height, saved_or(saved.height, default_height));
  if (work_area) {
    // The area's side is raised to the minimum before it caps the size. With a minimum of 320, an
    // area 300 wide gives 320, and one 1200 wide cuts 1500 to 1200.
    w = std::min(w, std::max(work_area->width, min_width));
    h = std::min(h, std::max(work_area->height, min_height));
  }
  return {w, h};
}

std::pair<double, double> clamp_window_position(const WindowRect& anchor, const std::optional<WindowRect>& work_area,
                                                double width, double height) {
  double x = anchor.x + anchor.width;
  double y = anchor.y;
  if (!work_area) return {x, y};
  const WindowRect& a = *work_area;
  // The inner max keeps the limit from falling left of the area. In an area from 0 to 1920, an
  // anchor ending at 1500 puts a window 500 wide at 1420; one 2000 wide would get the limit -80,
  // raised to 0.
  x = std::min(std::max(a.x + a.width - width, a.x), std::max(a.x, x));
  y = std::min(std::max(a.y + a.height - height, a.y), std::max(a.y, y));
  return {x, y};
}

void move_content_to(platform::Shell& shell, std::pair<double, double> size, double x, double y) {
  double ox = 0, oy = 0;
  if (auto m = shell.window_metrics(kLabel)) {
    const double s = m->scale_factor && *m->scale_factor > 0 ? *m->scale_factor : 1.0;
    if (m->inner_position && m->outer_position) {
      // The frame's thickness on the left and top, in logical pixels. With the content at 108, the
      // frame at 100 and scale 2, the offset is 4, so content wanted at 500 needs the frame placed
      // at 496. Without both positions the offset stays 0.
      ox = (m->inner_position->first - m->outer_position->first) / s;
      oy = (m->inner_position->second - m->outer_position->second) / s;
    }
  }
  try {
    shell.place_window(kLabel, {kMinWidth, kMinHeight}, size, {x - ox, y - oy});
  } catch (const std::exception&) {
    // The window stays where the window system put it.
  }
}

bool on_some_monitor(const platform::Shell& shell, double x, double y) {
  const auto monitors = shell.monitors();
  if (monitors.empty()) return true;
  return std::any_of(monitors.begin(), monitors.end(), [&](const platform::MonitorArea& m) {
    const WindowRect r = logical(m);
    // The right and bottom edges are excluded, so a point on the border between two adjoining
    // areas belongs to just one of them.
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  });
}

std::string open(platform::Shell& shell) {
  if (shell.has_window(kLabel)) {
    try {
      shell.focus_window(kLabel);
    } catch (const std::exception& e) {
      throw dispatch::TextFailure("focus existing library window: " + std::string(e.what()));
    }
    return std::string(kLabel);
  }
  const auto [main_width, main_height] = main_logical_size(shell);
  // 28 % of the main window's width but at least 360: a main width of 1600 gives 448, and 1000
  // gives 360 instead of 280.
  const double default_width = std::max(main_width * 28.0 / 100.0, 360.0);
  const double default_height = std::max(main_height * 9.0 / 10.0, 560.0);

  const LibraryGeometry saved = load_geometry<AuxWindow::Library>(shell);
  const auto placement = main_window_placement(shell);
  const std::optional<WindowRect> area = placement ? placement->work_area : std::nullopt;
  const auto size = clamp_window_size(saved, default_width, default_height, kMinWidth, kMinHeight, area);

  // A saved point is used as it is, unless the monitors it was on are gone:
  // an undecorated window off every screen could not be dragged back.
  std::optional<std::pair<double, double>> position;
  // Marks a position derived from the main window. Only that one is corrected for the frame after
  // the build; a saved point is left as given.
  bool computed = false;
  if (saved.x && saved.y && on_some_monitor(shell, *saved.x, *saved.y)) {
    position = std::pair(*saved.x, *saved.y);
  } else if (auto again = main_window_placement(shell)) {
    // The main window is measured afresh here. If that fails, position stays empty and the spec
    // names no place.
    position = clamp_window_position(again->content, again->work_area, size.first, size.second);
    computed = true;
  }

  platform::WindowSpec spec;
  spec.label = std::string(kLabel);
  spec.title = std::string(kTitle);
  spec.page = "/index.html";
  spec.inner_size = size;
  spec.min_inner_size = std::pair(kMinWidth, kMinHeight);
  spec.position = position;
  spec.owner = std::string(kMainLabel);
  spec.decorations = false;
  spec.resizable = true;
  spec.visible = false;
  build_owned(shell, std::move(spec), "library");
  // Needs the built window, whose frame can be measured only now, and runs before the showing so
  // that the shift isn't seen. The position is set whenever computed is true.
  if (computed) move_content_to(shell, size, position->first, position->second);
  show_and_focus(shell, kLabel, "library");
  return std::string(kLabel);
}

void close(platform::Shell& shell) {
  if (!shell.has_window(kLabel)) return;
  try {
    shell.request_close(kLabel);
  } catch (const std::exception& e) {
    throw dispatch::TextFailure("close library window: " + std::string(e.what()));
  }
}

}  // namespace mosk::app::library_window
