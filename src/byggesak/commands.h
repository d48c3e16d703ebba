#pragma once
// The permit-case commands: cases and their headers, sections, checklist
// slots with their per-field setters, and case date settings.
#include <span>

#include "dispatch/command.h"

namespace mosk::byggesak {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::byggesak
