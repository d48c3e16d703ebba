#pragma once
// The open project's connection, only while it is the file a background job
// was started for: the check and the work run under one hold of the project
// lock, so nothing is written into a file opened after the job's own.
#include <mutex>
#include <string>
#include <utility>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "state/states.h"

namespace mosk::cutout {

// The open project's connection when it is `path`; AppError NoProjectOpen
// otherwise (for the job, its project is no longer open).
// REQUIRES: state.mutex held.
inline db::Connection& project_at_locked(state::AppState& state, const std::string& path) {
  if (!state.value || state.value->path != path) throw AppError::no_project_open();
  return state.value->db;
}

// work(Connection&) under the project lock when the open project is `path`;
// AppError NoProjectOpen otherwise.
template <class F>
auto with_project_at(state::AppState& state, const std::string& path, F&& work)
    -> decltype(work(std::declval<db::Connection&>())) {
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::forward<F>(work)(project_at_locked(state, path));
}

// The message a failure shows in a breadcrumb: the AppError text of
// database and system errors, else the exception's own.
std::string failure_text(const std::exception& e);

}  // namespace mosk::cutout
