#pragma once
// The commands of the project area: the project record and meta, the
// project settings kept in meta and the project row, the hidden tools and
// the project's print settings.
#include <span>

#include "dispatch/command.h"

namespace mosk::project {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::project
