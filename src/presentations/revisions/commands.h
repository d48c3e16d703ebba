#pragma once
// The project revision commands (versions_*).
#include <span>

#include "dispatch/command.h"

namespace mosk::versions {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::versions
