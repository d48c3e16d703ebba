#pragma once
// The task commands (lists, groups, fields, tasks, their attributes and
// values, the due-or-urgent list and the list snapshot), routed by `scope` to
// the project file or the overhead store.
#include <span>

#include "dispatch/command.h"

namespace mosk::tasks {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::tasks
