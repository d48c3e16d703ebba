#pragma once
// The widget commands: the snapshots of product and alternative cards, the
// schedule, versions and project-summary widgets, the gone-products check
// and widget refresh. All read only but the refresh, which writes one item
// without a change-log row; none sends an event.
#include <span>

#include "dispatch/command.h"

namespace mosk::widgets {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::widgets
