/*
 * Opens, swaps and closes the two database connections held in LibraryState, and moves clippings
 * from one to the other. A slot's value is read or changed only under that slot's mutex, and an
 * empty optional means that store is closed. A library is tied to one user id, so opening for
 * another user replaces it. Absorbing needs both slots filled.
 */
#include "library/user_library.h"

#include <string>
#include <system_error>

#include "library/store.h"
#include "util/log.h"

namespace mosk::library {

std::string message_of(const std::exception& e) {
  auto app = app_error_from(e);
  return app ? app->message() : e.what();
}

bool is_open(state::LibraryState& state) {
  std::lock_guard lock(state.user_library.mutex);
  return state.user_library.value.has_value();
}

void open_local_inbox(state::LibraryState& state, const std::filesystem::path& config_dir) {
  const auto path = inbox_db_path(config_dir);
  // Opened before the lock is taken: a throw here leaves the slot as it was, and the lock covers
  // only the swap.
  db::Connection conn = open_library_file(path);
  std::lock_guard lock(state.inbox.mutex);
  state.inbox.value.emplace(state::LibraryInbox{path.string(), std::move(conn)});
}

void open_local_inbox_at_setup(state::AppStates& states, platform::Shell& shell) {
  open_local_inbox(states.library, shell.config_dir());
}

void open_for_user(state::LibraryState& state, const std::filesystem::path& config_dir, std::string_view user_id) {
  auto& slot = state.user_library;
  std::lock_guard lock(slot.mutex);
  if (slot.value && slot.value->user_id == user_id) return;
  // Emptied before the new path is worked out, so a throw below cannot leave the former user's
  // rows in reach.
  slot.value.reset();
  const auto path = library_db_path(config_dir, user_id);
  db::Connection conn = open_library_file(path);
  std::error_code ec;
  // The size serves the log line only. The error_code form turns a failed lookup into 0 bytes
  // instead of an exception that would drop a connection already open.
  const auto size = std::filesystem::file_size(path, ec);
  log_line("library", "opened " + path.string() + " (" + std::to_string(ec ? 0 : size) + " bytes)");
  slot.value.emplace(state::UserLibrary{std::string(user_id), std::move(conn)});
}

int64_t absorb_local_inbox(state::LibraryState& state) {
  auto& user = state.user_library;
  std::lock_guard user_lock(user.mutex);
  if (!user.value) return 0;
  auto& inbox = state.inbox;
  std::lock_guard inbox_lock(inbox.mutex);
  if (!inbox.value) return 0;
  return move_inbox_clippings(user.value->db, inbox.value->db, inbox.value->path);
}

void close(state::LibraryState& state) {
  std::lock_guard lock(state.user_library.mutex);
  if (!state.user_library.value) return;
  log_line("library", "closing");
  state.user_library.value.reset();
}

void delete_user_library_files(state::LibraryState& state, const std::filesystem::path& config_dir,
                               std::string_view user_id) {
  close(state);
  std::filesystem::path path;
  try {
    path = library_db_path(config_dir, user_id);
  } catch (const AppError&) {
    return;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path file = path.string() + suffix;
    std::error_code ec;
    // For a missing file, remove returns false and leaves ec clear, so only real failures reach
    // the log.
    std::filesystem::remove(file, ec);
    if (ec) log_line("library", "could not remove " + file.string() + ": " + ec.message());
  }
}

}  // namespace mosk::library
