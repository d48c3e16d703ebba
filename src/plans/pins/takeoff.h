#pragma once
// The quantity take-off of plan pins: per product, the sum of the counts of
// its live pins in one version. Product cards, the schedule widget, the
// products matrix and the alternative summaries read quantities here. Both
// run on the caller's connection, under its lock, with one grouped query
// (no cache, no stored total) and throw db::SqliteError.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::plans::pins {

// Product id -> summed count. A product without a live pin in the version
// has no entry (never 0); an unknown version gives an empty map.
using PinnedQuantities = std::map<std::string, int64_t>;

PinnedQuantities pinned_quantities(db::Connection& conn, std::string_view version_id);

// The same for the active version (plans::active_version_id); empty when no
// active version is set. A stale id simply finds no pins.
PinnedQuantities pinned_quantities_for_active_version(db::Connection& conn);

}  // namespace mosk::plans::pins
