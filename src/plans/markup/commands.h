#pragma once
// The commands of plan markup: plan_markup_element(s)_*. The changing ones
// send "plans:updated".
#include <span>

#include "dispatch/command.h"

namespace mosk::plan_markup {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::plan_markup
