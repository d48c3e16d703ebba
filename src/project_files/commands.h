#pragma once
// The project file commands: file_new, file_new_from_template, file_open,
// file_save_as, file_close, file_current_path.
#include <span>

#include "dispatch/command.h"

namespace mosk::project_files {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::project_files
