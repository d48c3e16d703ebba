#pragma once
// The price approval commands and the rounding notice.
#include <span>

#include "dispatch/command.h"

namespace mosk::price_approvals {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::price_approvals
