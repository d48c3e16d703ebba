#pragma once
// The signed-in user's library as other areas see it: whether one is open,
// and one locked hold of its connection. Only the user slot of LibraryState
// is taken; the project lock is never held at the same time by these calls.
#include <mutex>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "state/states.h"

namespace mosk::library {

// True while a user's library connection is held (a user is signed in).
bool is_open(app::LibraryState& state);

// body(Connection&) under the user slot's lock; AppError NoProjectOpen, with
// nothing run, when no user library is open.
template <class Body>
auto with_user_library(app::LibraryState& state, Body&& body) {
  auto& slot = state.user_library;
  std::lock_guard lock(slot.mutex);
  if (!slot.value) throw AppError::no_project_open();
  return body(*slot.value);
}

}  // namespace mosk::library
