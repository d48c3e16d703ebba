#pragma once
// The room-code and reference-format commands: room_prefixes_list,
// room_prefixes_set, room_prefixes_delete, ref_format_get, ref_format_set,
// ref_format_preview.
#include <span>

#include "dispatch/command.h"

namespace mosk::room_prefixes {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::room_prefixes
