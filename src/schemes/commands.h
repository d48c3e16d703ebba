#pragma once
// The scheme commands: schemes_list, schemes_list_for_room, schemes_create,
// schemes_rename, schemes_delete_preview, schemes_delete, schemes_get_active,
// schemes_set_active.
#include <span>

#include "dispatch/command.h"

namespace mosk::schemes {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::schemes
