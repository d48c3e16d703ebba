#include "state/project_access.h"

#include "state/idle_checkpoint.h"

namespace mosk::state {

std::optional<std::string> current_path(AppState& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.value) return std::nullopt;
  return state.value->path;
}

void install_project(AppState& state, std::string path, db::Connection conn) {
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.value) {
    db::Connection refused = std::move(conn);  // closed here, before the error leaves
    (void)refused;
    throw AppError::already_open(state.value->path);
  }
  // A copy of the file alone, as backup tools and sync clients make it,
  // stays close to the work.
  watch_for_idle_checkpoint(state, conn);
  state.value.emplace(OpenProject{std::move(path), std::move(conn)});
}

void close_project(AppState& state) {
  std::lock_guard<std::mutex> lock(state.mutex);
  close_open_project(state);
}

}  // namespace mosk::state
