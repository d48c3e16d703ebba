#pragma once
// The learning-progress commands on "learn.db" (see learn/store.h). Their
// failures are bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::learn {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::learn
