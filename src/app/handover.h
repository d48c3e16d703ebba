#pragma once
// The hand-over slots through which the window that opens an auxiliary
// window tells it what to show, and the native system menu of a window whose
// title bar the interface draws itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "state/states.h"
#include "json/record.h"
#include "platform/shell.h"

namespace mosk::app {

// Read from an argument: both keys required, strings; other keys ignored.
inline auto json_record(json::Tag<LibrarySelection>) {
  return json::record<LibrarySelection>("LibrarySelection",
                                        json::field("productId", &LibrarySelection::product_id),
                                        json::field("productName", &LibrarySelection::product_name));
}

// Takes the slot's text: each stored text is handed out once, later takes
// give none until the next opening stores again.
std::optional<std::string> take_fonts_mode(FontsWindowModeState& state);
std::optional<std::string> take_preview_snapshot(PreviewSnapshotState& state);
// Stores text in the slot, replacing text not yet taken (the opening commands).
void store_fonts_mode(FontsWindowModeState& state, std::string mode);
void store_preview_snapshot(PreviewSnapshotState& state, std::string snapshot);

// A copy of the stored selection; the slot keeps it.
std::optional<LibrarySelection> get_library_selection(LibrarySelectionState& state);
// Replaces the selection (none clears it), then, with the lock released,
// emits "library:selection-changed" with the given value.
void set_library_selection(LibrarySelectionState& state, platform::Shell& shell,
                           std::optional<LibrarySelection> selection);
Json selection_json(const std::optional<LibrarySelection>& selection);

// The system menu, decided from what the window system reports.
namespace system_menu {

inline constexpr uint32_t kRestore = 0xF120;
inline constexpr uint32_t kMove = 0xF010;
inline constexpr uint32_t kSize = 0xF000;
inline constexpr uint32_t kMaximize = 0xF030;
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

}  // namespace mosk::app
