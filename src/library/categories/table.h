#pragma once
// What the three category tables of the library share: whole-number
// positions counted from 0 (not the project's fractional positions from 1,
// dispatch/rules.h), and changes that only a live custom row takes.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::library::categories {

// The index a new row of a category table (`table` is the caller's
// constant) takes: one past the largest live position, 0 for none; 0 too
// when that read fails.
int64_t next_index(db::Connection& conn, std::string_view table);

// Changes the live custom row `id` of a category table: "UPDATE table SET
// set WHERE id = ?1 AND origin = 'custom' AND deleted_at IS NULL", `values`
// bound from ?2 (`table` and `set` are the caller's constants). True when a
// row changed; seeded rows, hidden flags and deleted rows never do.
template <class... A>
bool update_live_custom(db::Connection& conn, std::string_view table, std::string_view set, const std::string& id,
                        const A&... values) {
  std::string sql = "UPDATE ";
  sql += table;
  sql += " SET ";
  sql += set;
  sql += " WHERE id = ?1 AND origin = 'custom' AND deleted_at IS NULL";
  return conn.execute(sql, id, values...) > 0;
}

}  // namespace mosk::library::categories
