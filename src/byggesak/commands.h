#pragma once
// The permit-case commands: cases and their headers, sections, checklist
// slots with their per-field setters, case date settings, slot attachments,
// correspondence, PDF form values and filled copies, and the export bundle.
#include <span>

#include "dispatch/command.h"

namespace mosk::byggesak {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::byggesak
