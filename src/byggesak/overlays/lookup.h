#pragma once
// A single-row read whose every failure (no row, a database error) is one
// AppError Invalid: the "not found" of the overlay commands, which name the
// id they looked for.
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace mosk::byggesak::overlays {

template <class Map, class... A>
auto one_row_or_invalid(db::Connection& conn, std::string_view sql, const std::string& message, Map map,
                        const A&... args) {
  try {
    return db::query_row(conn, sql, map, args...);
  } catch (const db::SqliteError&) {
    throw AppError::invalid(message);
  }
}

}  // namespace mosk::byggesak::overlays
