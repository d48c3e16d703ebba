#pragma once
// The cross-project search commands.
#include <span>

#include "dispatch/command.h"

namespace mosk::global_search {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::global_search
