#pragma once
// The alternative commands: alternatives_create, alternatives_list_for_product,
// alternatives_list_all, alternatives_rename, alternatives_reorder,
// alternatives_set_chosen, alternatives_delete, alternatives_update_field,
// alternatives_summaries, alt_covers_for_product.
#include <span>

#include "dispatch/command.h"

namespace mosk::alternatives {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::alternatives
