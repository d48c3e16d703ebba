#pragma once
// The commands of boards, board items and board layers: boards_*,
// board_items_* and board_layer(s)_*. None sends an event.
#include <span>

#include "dispatch/command.h"

namespace mosk::boards {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::boards
