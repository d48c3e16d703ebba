#pragma once
// The example project's commands: example_project_available, _seed, _open,
// _is_open, _get_newer and _refresh.
#include <span>

#include "dispatch/command.h"

namespace mosk::example_project {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::example_project
