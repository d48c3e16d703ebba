#pragma once
// The overhead store: the machine-wide SQLite file "overhead_tasks.db" in the
// configuration folder that holds the tasks belonging to no project and the
// general notes. It is opened once at start-up into OverheadTasksState and
// lives until the process ends; when the open fails the program runs without
// it and every command on it answers OverheadStoreUnavailable.
//
// The file carries "MOSO" in its application_id and its schema version (0 to
// 4) in user_version. The task tables have the project file's columns, so the
// task operations run unchanged on either store; `meta` stays empty (it has
// no "updated_at" entry, so the write path's meta stamp changes nothing here)
// and `events` receives the change-log rows of overhead task changes.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::overhead_tasks {

// "MOSO" read as a big-endian 32-bit integer.
inline constexpr int32_t kApplicationId = 0x4D4F534F;
inline constexpr int kSchemaVersion = 4;
inline constexpr std::string_view kFileName = "overhead_tasks.db";

// The four schema scripts as migration steps, version 1 first.
const std::vector<db::migrations::Step>& schema_steps();

// Checks the file's identity and brings its schema to version 4. An
// unmarked file (application_id 0) is stamped and set to version 0 first;
// another program's file, or a version outside 0..4, is refused with AppError
// Invalid before anything is written. Each version runs in a savepoint of its
// own: a failing one is rolled back and its error thrown, the earlier ones
// stay. `steps` is replaceable so tests can inject a failing version.
void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps = schema_steps());

// Opens "<config_dir>/overhead_tasks.db" into the state unless it already
// holds a connection (then nothing happens). Creates the folder and the file
// when missing, migrates, logs "[overhead_tasks] opened PATH (N bytes)".
// Throws AppError (Io, Sqlite, Invalid); the state then stays empty.
void open_store(state::OverheadTasksState& state, const std::filesystem::path& config_dir);

// The setup step: open_store in the shell's configuration folder.
void open_at_setup(state::AppStates& states, platform::Shell& shell);

// The overhead route: runs work(Connection&) under the store's lock and
// returns its result unchanged; AppError OverheadStoreUnavailable, with
// nothing run, when the store is not open.
template <class F>
auto with_conn(state::OverheadTasksState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return state::with_slot(state, [] { return AppError::overhead_store_unavailable(); }, std::forward<F>(work));
}

// The write path on the overhead store (dispatch::write_on): its lock, one
// timestamp, one transaction, change-log rows into the store's own `events`.
template <class Body>
auto write(dispatch::Ctx& ctx, Body&& body) {
  return dispatch::write_on_store(ctx, ctx.states.overhead_tasks,
                                  [] { return AppError::overhead_store_unavailable(); }, std::forward<Body>(body));
}

}  // namespace mosk::overhead_tasks
