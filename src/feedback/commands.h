#pragma once
// The feedback commands on "feedback.db" (see feedback/queue.h). Their only
// failures are bare texts from opening or reading the queue file.
#include <span>

#include "dispatch/command.h"

namespace mosk::feedback {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::feedback
