#pragma once
// The visible-product rule (kVisibleProductSql) and the chosen alternative of
// each product's effective scheme (schemes::kEffectiveSchemeSql), worked out
// for every live product in one pass: the room mappings of the active
// presentation, the live schemes, every scheme link and the products are
// read once, in whole-table scans, instead of index look-ups per product.
// Comparisons stay in SQL: this side only joins by equal values, and a
// product left with more than one link to fall back to asks the SQL rule,
// which orders them. The one exception is the list order of numeric
// positions, which compare as numbers do; any other stored position leaves
// the order to SQL.
//
// Values are joined as SQL's `=` joins them under the BINARY collation of
// these columns (db/join_index.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/join_index.h"
#include "db/sqlite.h"

namespace mosk::products {

// Where a product stands in the products list (ORDER BY position over the
// position index): by position, then rowid. `position` is none when the
// stored value is not a number.
struct ListPlace {
  std::optional<double> position;
  int64_t rowid = 0;
};

struct LiveChoice {
  bool visible = false;
  // join_key of the chosen alternative of the product's effective scheme;
  // empty when there is no effective scheme or its link chose nothing.
  // Valid during the visit.
  std::string_view chosen_key;
  ListPlace place;
};

// Steps "SELECT id, room, <columns>, position, rowid FROM products WHERE
// deleted_at IS NULL" in table order and calls `visit` with the statement on
// each row and its choice; `columns` start at index 2.
void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit);

// The indexes of `places` (of live products, each once) in list order.
std::vector<size_t> list_order(db::Connection& conn, const std::vector<ListPlace>& places);

}  // namespace mosk::products
