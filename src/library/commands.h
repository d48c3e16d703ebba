#pragma once
// The library's commands: product, permit-document and permit-date
// categories, and the filed-asset shelf.
#include <span>

#include "dispatch/command.h"

namespace mosk::library {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::library
