#pragma once
// The two task stores and the route every task command takes to one of them.
//
// A task command reads `scope` first ("project": the open project file,
// "overhead": the machine-wide overhead store; anything else rejects the call
// before any lock), then its other arguments, then makes its own checks (empty
// names and the like, so they answer whether or not the store is open), and
// only then takes exactly one of the two stores' locks through read_in() or
// write_in(). No code holds both locks, so a project command and an overhead
// command may run side by side.
//
// The task operations see only the connection (or the dispatch::Write around
// it): their change-log rows go to that store's own `events` and their meta
// stamp to that store's `meta` (which the overhead store keeps empty, so the
// stamp changes nothing there).
#include <utility>

#include "dispatch/command.h"
#include "dispatch/write.h"
#include "tasks/overhead/store.h"
#include "records/search.h"

namespace mosk::tasks {

using records::TaskScope;

// The call's `scope`: exactly "project" or "overhead", else the invalid-args
// rejection naming the value and the two accepted ones.
inline TaskScope scope_arg(const dispatch::Args& args) { return args.get<TaskScope>("scope"); }

// Runs body(Connection&) under the chosen store's lock, without a
// transaction. AppError NoProjectOpen / OverheadStoreUnavailable when that
// store is not open; the other store is never touched.
template <class Body>
auto read_in(dispatch::Ctx& ctx, TaskScope scope, Body&& body) {
  if (scope == TaskScope::Overhead)
    return overhead_tasks::with_conn(ctx.states.overhead_tasks, std::forward<Body>(body));
  return dispatch::read(ctx, std::forward<Body>(body));
}

// The write path (one lock, one timestamp, one transaction, change-log rows,
// meta stamp, events after unlock) on the chosen store.
template <class Body>
auto write_in(dispatch::Ctx& ctx, TaskScope scope, Body&& body) {
  if (scope == TaskScope::Overhead) return overhead_tasks::write(ctx, std::forward<Body>(body));
  return dispatch::write(ctx, std::forward<Body>(body));
}

}  // namespace mosk::tasks
