#pragma once
// The versions presenter's grid commands: presentation sets, subjects,
// presentation versions (rounds), cells, the picture upload and groups.
#include <span>

#include "dispatch/command.h"

namespace mosk::presenter {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::presenter
