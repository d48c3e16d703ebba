#pragma once
// The versions presenter's commands: presentation sets, subjects,
// presentation versions (rounds), cells, the picture upload, groups and
// the rounds check.
#include <span>

#include "dispatch/command.h"

namespace mosk::presenter {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::presenter
