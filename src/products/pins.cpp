/*
 * Runs one grouped query over the active version's live pins and collects the sums by product; a
 * product with no such pins gets no key at all, not a zero.
 */
#include "products/pins.h"

#include "project/shared_queries.h"

namespace mosk::products {

std::unordered_map<std::string, int64_t> active_version_pins(db::Connection& conn) {
  std::string version;
  try {
    version = versions::query_active_version_id(conn);
  } catch (const db::NoRowsError&) {
    return {};
  }
  std::unordered_map<std::string, int64_t> out;
  auto st = conn.prepare(
      "SELECT product_id, SUM(count) FROM plan_pins WHERE version_id = ?1 AND deleted_at IS NULL GROUP BY product_id");
  st.bind(1, version);
  while (st.step()) out.emplace(st.get_text(0), st.get_int(1));
  return out;
}

}  // namespace mosk::products
