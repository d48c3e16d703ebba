#pragma once
// The cross-project index: the machine-wide SQLite file "global_search.db" in
// the configuration folder. It holds, for every project file indexed so far,
// one FTS5 row per searchable record and per page of cached PDF text, each
// tagged with the project's path, and one bookkeeping row per project with
// the file's size and modification time when it was indexed. Nothing is
// ever written into a project file.
//
// The file carries "MOSG" in its application_id and its schema version (0 to
// 2) in user_version: version 1 made `indexed_projects` and `search_index`,
// version 2 added `indexed_projects.unread_pdf_count`. It is opened once at
// start-up into GlobalSearchState and stays open until the process ends;
// when opening fails the program runs without it and the commands answer
// GlobalSearchUnavailable "the global search store is not open".
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::global_search {

// "MOSG" read as a big-endian 32-bit integer.
inline constexpr int32_t kApplicationId = 0x4D4F5347;
inline constexpr int kSchemaVersion = 2;
inline constexpr std::string_view kFileName = "global_search.db";

const std::vector<db::migrations::Step>& schema_steps();

// The identity check and the schema steps, each version in a savepoint of
// its own (a failing second step leaves the file at version 1); a foreign
// id, a newer or a negative version is refused with AppError Invalid before
// anything is written.
void migrate_to_current(db::Connection& conn, const std::vector<db::migrations::Step>& steps = schema_steps());

// Opens "<config_dir>/global_search.db" into the state unless it already
// holds a connection. Logs "[global_search] opened PATH (N bytes)". Throws
// AppError (Io, Sqlite, Invalid); the state then stays empty.
void open_store(state::GlobalSearchState& state, const std::filesystem::path& config_dir);
// The setup step: open_store in the shell's configuration folder.
void open_at_setup(state::AppStates& states, platform::Shell& shell);

// work(Connection&) under the store's lock; GlobalSearchUnavailable, with
// nothing run, when the store is not open.
template <class F>
auto with_store(state::GlobalSearchState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return state::with_slot(state, [] { return AppError::global_search_unavailable(); }, std::forward<F>(work));
}

// The write path on the store (dispatch::write_on): its lock, one
// timestamp, one transaction.
template <class Body>
auto write(dispatch::Ctx& ctx, Body&& body) {
  return dispatch::write_on_store(ctx, ctx.states.global_search,
                                  [] { return AppError::global_search_unavailable(); }, std::forward<Body>(body));
}

}  // namespace mosk::global_search
