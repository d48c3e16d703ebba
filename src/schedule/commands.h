#pragma once
// The commands of the schedule: item setters, calendars, the computation,
// baselines, the snapshot, templates and links.
#include <span>

#include "dispatch/command.h"

namespace mosk::schedule {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::schedule
