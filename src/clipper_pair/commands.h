#pragma once
// The pairing dialog's answer: clipper_pair_answer.
#include <span>

#include "dispatch/command.h"

namespace mosk::clipper_pair {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::clipper_pair
