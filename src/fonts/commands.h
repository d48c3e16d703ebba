#pragma once
// The font commands (see fonts/store.h and fonts/download.h). The four that
// read the store or delete a family run on the shell's thread; downloads,
// family loads and menu fonts on the worker pool. Failures are bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::fonts {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::fonts
