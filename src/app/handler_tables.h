#pragma once
// The handler tables of every area that has built commands. An area adds its
// table (declared in its own commands.h) to the list in handler_tables.cpp.
#include <span>
#include <vector>

#include "dispatch/command.h"

namespace mosk::app {

std::vector<std::span<const dispatch::HandlerEntry>> area_handler_tables();

}  // namespace mosk::app
