#include "plans/pins/takeoff.h"

#include <optional>

#include "plans/active_version.h"

namespace mosk::plans::pins {

PinnedQuantities pinned_quantities(db::Connection& conn, std::string_view version_id) {
  PinnedQuantities out;
  // Through the version's index, whose rows come in table order: left to
  // itself SQLite walks the product index to skip the sort, and its lookups
  // then jump across the whole table (several times slower on a large plan).
  auto st = conn.prepare(
      "SELECT product_id, SUM(count) FROM plan_pins INDEXED BY idx_plan_pins_version "
      "WHERE version_id = ?1 AND deleted_at IS NULL GROUP BY product_id");
  st.bind(1, version_id);
  while (st.step()) out.emplace_hint(out.end(), st.get_text(0), st.get_int(1));
  return out;
}

PinnedQuantities pinned_quantities_for_active_version(db::Connection& conn) {
  std::optional<std::string> version_id = active_version_id(conn);
  if (!version_id) return {};
  return pinned_quantities(conn, *version_id);
}

}  // namespace mosk::plans::pins
