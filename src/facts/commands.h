#pragma once
// The commands that read a project's facts: project_home_snapshot,
// project_tool_deadlines, project_tool_presence.
#include <span>

#include "dispatch/command.h"

namespace mosk::project_facts {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::project_facts
