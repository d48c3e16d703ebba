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
#include "platform/system_menu.h"

namespace mosk::app {

// Read from an argument: both keys required, strings; other keys ignored.
inline auto json_record(json::Tag<state::LibrarySelection>) {
  return json::record<state::LibrarySelection>("LibrarySelection",
                                               json::field("productId", &state::LibrarySelection::product_id),
                                               json::field("productName", &state::LibrarySelection::product_name));
}

// Takes the slot's text: each stored text is handed out once, later takes
// give none until the next opening stores again.
std::optional<std::string> take_fonts_mode(state::FontsWindowModeState& state);
std::optional<std::string> take_preview_snapshot(state::PreviewSnapshotState& state);
// Stores text in the slot, replacing text not yet taken (the opening commands).
void store_fonts_mode(state::FontsWindowModeState& state, std::string mode);
void store_preview_snapshot(state::PreviewSnapshotState& state, std::string snapshot);

// A copy of the stored selection; the slot keeps it.
std::optional<state::LibrarySelection> get_library_selection(state::LibrarySelectionState& state);
// Replaces the selection (none clears it), then, with the lock released,
// emits "library:selection-changed" with the given value.
void set_library_selection(state::LibrarySelectionState& state, platform::Shell& shell,
                           std::optional<state::LibrarySelection> selection);
Json selection_json(const std::optional<state::LibrarySelection>& selection);

// The system menu's plan lives with the shells that show it.
namespace system_menu = platform::system_menu;

}  // namespace mosk::app
