#pragma once
// The overlay commands of permit attachments: layers, elements and the page
// scale.
#include <span>

#include "dispatch/command.h"

namespace mosk::byggesak::overlays {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::byggesak::overlays
