#pragma once
// The change-log command: events_changes_since.
#include <span>

#include "dispatch/command.h"

namespace mosk::events {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::events
