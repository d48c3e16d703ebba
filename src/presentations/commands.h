#pragma once
// The presentation (project scheme) commands and their room mappings.
#include <span>

#include "dispatch/command.h"

namespace mosk::presentations {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::presentations
