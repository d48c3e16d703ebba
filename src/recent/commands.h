#pragma once
// The commands of the recent-projects list: recent_list, recent_remove,
// recent_clear and recent_resolve_dropped.
#include <span>

#include "dispatch/command.h"

namespace mosk::recent {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::recent
