#pragma once
// `drag_out_prepare` and `drag_out_cleanup`: the interface's side of dragging
// library items out of a window as files (see drag_out/drag_out.h).
#include <span>

#include "dispatch/command.h"

namespace mosk::drag_out {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::drag_out
