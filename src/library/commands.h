#pragma once
// The library's commands, registered here alone for all of its rooms: the
// categories (categories/), the catalogue with the filed-asset shelf
// (catalog/), and the clippings with their images (clippings/).
#include <span>

#include "dispatch/command.h"

namespace mosk::library {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::library
