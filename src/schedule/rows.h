#pragma once
// Single-row lookups of the schedule's stores that answer every failure alike.
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace mosk::schedule {

// The row that `sql` (binding the id as ?1) finds, mapped by `map`. Every
// failure, no row as well as a statement or column-type error, is AppError
// Invalid `missing` + id.
template <class Map>
auto live_row_or_invalid(db::Connection& conn, const char* sql, std::string_view id, std::string_view missing,
                         Map map) {
  auto not_found = [&] { return AppError::invalid(std::string(missing) + std::string(id)); };
  try {
    auto st = conn.prepare(sql);
    st.bind(1, id);
    if (!st.step()) throw not_found();
    return map(st);
  } catch (const db::SqliteError&) {
    throw not_found();
  }
}

}  // namespace mosk::schedule
