#pragma once
// The project file commands: file_new, file_open, file_save_as, file_close,
// file_current_path.
#include <span>

#include "dispatch/command.h"

namespace mosk::commands {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::commands
