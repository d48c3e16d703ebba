#pragma once
// The visible-product rule (kVisibleProductSql) and the chosen alternative of
// each product's effective scheme (schemes::kEffectiveSchemeSql), worked out
// for every live product in one pass: the room mappings of the active
// presentation and every scheme link are read once, in whole-table scans,
// instead of three index look-ups per product. Comparisons stay in SQL: this
// side only joins by equal values, and a product left with more than one
// link to fall back to asks the SQL rule, which orders them.
//
// Values are joined as SQL's `=` joins them under the BINARY collation of
// these columns (db/join_index.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/join_index.h"
#include "db/sqlite.h"

namespace mosk::products {

struct LiveChoice {
  bool visible = false;
  // join_key of the chosen alternative of the product's effective scheme;
  // empty when there is no effective scheme or its link chose nothing.
  std::string chosen_key;
};

// Steps "SELECT id, room, <columns> FROM products WHERE deleted_at IS NULL
// ORDER BY position" (the order of the visible-products list) and calls
// `visit` with the statement on each row and its choice; `columns` start at
// index 2.
void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit);

}  // namespace mosk::products
