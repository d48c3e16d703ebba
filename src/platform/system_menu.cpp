/*
 * Decides item states and the opening point from the window's state, and turns a choice into a
 * message.
 */
#include "platform/system_menu.h"

namespace mosk::platform {

namespace system_menu {

Plan plan(bool maximized, bool at_cursor, std::optional<Point> cursor, std::optional<Point> window_corner) {
  Plan p;
  p.items = {ItemState{kRestore, maximized}, ItemState{kMove, !maximized}, ItemState{kSize, !maximized},
             ItemState{kMaximize, !maximized}};
  // An unreadable point stays none; the other one is not tried, so no menu shows.
  p.anchor = at_cursor ? cursor : window_corner;
  return p;
}

std::optional<std::pair<uint32_t, uint32_t>> command_message(uint32_t chosen) {
  if (chosen == 0) return std::nullopt;
  return std::pair{kSysCommand, chosen};
}

}  // namespace system_menu

}  // namespace mosk::platform
