/*
 * Passes values between windows through mutex-guarded slots. The fonts mode and the preview
 * snapshot are emptied by the take that reads them, while the library selection stays for repeated
 * reads and its changes are announced as an event.
 */
#include "app/handover.h"

namespace mosk::app {

namespace {

template <class T>
std::optional<T> take(state::Slot<T>& slot) {
  std::lock_guard lock(slot.mutex);
  // Reading and emptying happen under one lock, so two concurrent takes can't both get the same
  // text.
  return std::exchange(slot.value, std::nullopt);
}

template <class T>
void store(state::Slot<T>& slot, T value) {
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(value);
}

}  // namespace

std::optional<std::string> take_fonts_mode(state::FontsWindowModeState& state) { return take(state); }
std::optional<std::string> take_preview_snapshot(state::PreviewSnapshotState& state) { return take(state); }
void store_fonts_mode(state::FontsWindowModeState& state, std::string mode) { store(state, std::move(mode)); }
void store_preview_snapshot(state::PreviewSnapshotState& state, std::string snapshot) {
  store(state, std::move(snapshot));
}

std::optional<state::LibrarySelection> get_library_selection(state::LibrarySelectionState& state) {
  std::lock_guard lock(state.mutex);
  return state.value;
}

void set_library_selection(state::LibrarySelectionState& state, platform::Shell& shell,
                           std::optional<state::LibrarySelection> selection) {
  // Built before the move below, which would leave the strings unfit to read.
  Json payload = selection_json(selection);
  {
    std::lock_guard lock(state.mutex);
    state.value = std::move(selection);
  }
  shell.emit("library:selection-changed", payload);
}

Json selection_json(const std::optional<state::LibrarySelection>& selection) {
  // A cleared selection goes out as JSON null.
  if (!selection) return nullptr;
  return Json{{"productId", selection->product_id}, {"productName", selection->product_name}};
}


}  // namespace mosk::app
