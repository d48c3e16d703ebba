#pragma once
// `fresh_start_begin`, `fresh_start_status`, `fresh_start_restore` and
// `fresh_start_delete_backup` (see fresh_start/fresh_start.h). Failures are
// bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::fresh_start {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::fresh_start
