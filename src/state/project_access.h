#pragma once
// The open project's slot in AppState and the locked access to its
// connection. Every operation holds the AppState lock for its whole run; the
// lock is scoped, so a failing command releases it on the way out.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "state/states.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace mosk::state {

// The open project's path exactly as it was installed, or none.
std::optional<std::string> current_path(AppState& state);

// Moves a freshly opened project into the empty slot. With a project already
// open, closes `conn` and throws AppError AlreadyOpen naming the open
// project's path; the open project is not touched.
void install_project(AppState& state, std::string path, db::Connection conn);

// Empties the slot, closing the connection; nothing when no project is open.
void close_project(AppState& state);

// The access routine of every project command and the work that also needs
// what the open project keeps beside its connection: runs work(OpenProject&)
// under the lock and returns its result unchanged. Throws AppError
// NoProjectOpen, without running `work`, when no project is open.
template <class F>
auto with_project(AppState& state, F&& work) -> decltype(work(std::declval<OpenProject&>())) {
  return with_slot(state, [] { return AppError::no_project_open(); }, std::forward<F>(work));
}

// with_project for work(db::Connection&) on the project's connection.
template <class F>
auto with_conn(AppState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return with_project(state, [&](OpenProject& p) -> decltype(work(std::declval<db::Connection&>())) {
    return std::forward<F>(work)(p.db);
  });
}

}  // namespace mosk::state
