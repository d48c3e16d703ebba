#pragma once
// The commands of the project area: the project file commands (file_new,
// file_open, file_save_as, file_close, file_current_path), the project record
// and meta, and the project's print settings.
#include <span>

#include "dispatch/command.h"

namespace mosk::project {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::project
