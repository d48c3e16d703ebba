#pragma once
// `fresh_start_begin`, `fresh_start_status`, `fresh_start_restore` and
// `fresh_start_delete_backup` (see fresh_start/fresh_start.h). Failures are
// bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::app {

std::span<const dispatch::HandlerEntry> fresh_start_commands();

}  // namespace mosk::app
