#pragma once
// The general-notes commands, always on the overhead store (no scope).
#include <span>

#include "dispatch/command.h"

namespace mosk::overhead_tasks {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::overhead_tasks
