#pragma once
// The library's commands: product, permit-document and permit-date
// categories, the filed-asset shelf and the catalogue.
#include <span>

#include "dispatch/command.h"

namespace mosk::library {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::library
