#pragma once
// The task-list, task-group and task-field commands, routed by `scope` to
// the project file or the overhead store.
#include <span>

#include "dispatch/command.h"

namespace mosk::tasks {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::tasks
