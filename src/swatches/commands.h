#pragma once
// The colour swatch commands: color_swatches_list, color_swatch_add,
// color_swatch_rename, color_swatch_delete, color_swatches_reorder.
#include <span>

#include "dispatch/command.h"

namespace mosk::swatches {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::swatches
