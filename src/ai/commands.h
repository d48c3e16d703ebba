#pragma once
// ai_summarize: a summary of a product choice; fails with its own
// {kind, message} object.
#include <span>

#include "dispatch/command.h"

namespace mosk::ai {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::ai
