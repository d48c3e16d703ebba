#pragma once
// The commands of drawings, version drawings and page rasters, plan pins
// and their take-off: plans_*. The changing ones send "plans:updated".
#include <span>

#include "dispatch/command.h"

namespace mosk::plans {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::plans
