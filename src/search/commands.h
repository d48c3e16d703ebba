#pragma once
// The in-project search commands and the PDF text cache's commands.
#include <span>

#include "dispatch/command.h"

namespace mosk::search {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::search
