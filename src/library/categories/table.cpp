/*
 * Works out the position that puts a new category row at the end of its list.
 */
#include "library/categories/table.h"

#include "error/sqlite_error.h"

namespace mosk::library::categories {

int64_t next_index(db::Connection& conn, std::string_view table) {
  try {
    // MAX is NULL without live rows; -1 then makes the result 0.
    const int64_t largest =
        conn.query_int("SELECT COALESCE(MAX(position), -1) FROM " + std::string(table) + " WHERE deleted_at IS NULL");
    return largest + 1;
  } catch (const db::SqliteError&) {
    return 0;
  }
}

}  // namespace mosk::library::categories
