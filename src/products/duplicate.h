#pragma once
// Deep copy of a product inside its project: the row with a new id and code,
// placed right after its source (position + 0.5), with its live
// alternatives and their image and document rows, its live measure rows,
// field memberships, scheme links, per-presentation choices and live scheme
// items. Links and items that chose a copied alternative point at its copy.
// Blobs are shared by hash, never copied. One change-log row ('insert').
//
// The copier takes each table's columns from the database, so a column added
// later is copied too unless it is replaced.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "products/store.h"

namespace mosk::products::duplicate {

// The copy of the live product; AppError Invalid "product not found" when
// there is none.
Product duplicate_product(dispatch::Write& w, std::string_view product_id);

// The table's column names in declared order; empty for a missing table.
std::vector<std::string> table_columns(db::Connection& conn, std::string_view table);

// Inserts into `table` a copy of each row matching `condition` (SQL over the
// table's own columns with ?1.. for `params`; the caller's constant), with
// the replaced columns bound to their values. A replacement naming no column
// is ignored; a missing table copies nothing. Returns the rows inserted.
using Replacement = std::pair<std::string_view, db::Value>;
int64_t copy_rows(db::Connection& conn, std::string_view table, std::string_view condition,
                  const std::vector<db::Value>& params, const std::vector<Replacement>& replacements);

}  // namespace mosk::products::duplicate
