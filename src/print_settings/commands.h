#pragma once
// project_print_settings_get and project_print_settings_set: the print
// options of the open project (the `projectId` argument is required but the
// open project is always the one read and written).
#include <span>

#include "dispatch/command.h"

namespace mosk::print_settings {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::print_settings
