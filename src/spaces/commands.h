#pragma once
// The space tree and room commands: spaces_create, spaces_list,
// spaces_ancestors, spaces_descendants, spaces_delete, spaces_reparent,
// spaces_reorder, spaces_set_prefix, spaces_set_kind, spaces_rename,
// room_order_list, room_order_save, room_rename.
#include <span>

#include "dispatch/command.h"

namespace mosk::spaces {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::spaces
