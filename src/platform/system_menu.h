#pragma once
// The system menu of a window whose title bar the interface draws itself:
// which of its items are enabled, and where it opens. Decided from what the
// window system reports; a shell shows it.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace mosk::platform {

// The system menu, decided from what the window system reports.
namespace system_menu {

inline constexpr uint32_t kRestore = 0xF120;
inline constexpr uint32_t kMove = 0xF010;
inline constexpr uint32_t kSize = 0xF000;
inline constexpr uint32_t kMaximize = 0xF030;
// Items the plan leaves as the menu has them (always enabled).
inline constexpr uint32_t kMinimize = 0xF020;
inline constexpr uint32_t kClose = 0xF060;
inline constexpr uint32_t kTrackFlags = 0x102;  // return the command; either mouse button
inline constexpr uint32_t kSysCommand = 0x112;

struct ItemState {
  uint32_t command;
  bool enabled;
  bool operator==(const ItemState&) const = default;
};
using Point = std::pair<int32_t, int32_t>;

struct Plan {
  std::array<ItemState, 4> items;  // Restore, Move, Size, Maximize; others stay as they are
  std::optional<Point> anchor;     // none: the menu is not shown
};

// `cursor` and `window_corner` are none when they can't be read.
Plan plan(bool maximized, bool at_cursor, std::optional<Point> cursor, std::optional<Point> window_corner);

// What the window is sent for the item the user chose: {message, command},
// or none when nothing was chosen (0).
std::optional<std::pair<uint32_t, uint32_t>> command_message(uint32_t chosen);

}  // namespace system_menu

}  // namespace mosk::platform
