#pragma once
// Whether an example copy is as it was installed: nothing in it is newer
// than the moment its example was built, and it holds as many rows as then.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace mosk::example_project {

// Names of all tables of the file's schema except "meta" and "sqlite_*",
// ascending.
std::vector<std::string> user_tables(db::Connection& conn);
// The sum of the row counts of user_tables().
int64_t user_row_total(db::Connection& conn);

// The threshold is meta "example_built_at" (else "created_at" + 900 s); a
// copy is untouched when meta "updated_at" and the largest created_at,
// updated_at and deleted_at of every user table (and events.ts) are not
// later than it, and, when meta "example_rows" is a number, the row total
// equals it. A missing or unreadable timestamp makes it touched. Throws
// db::SqliteError when a query fails.
bool is_untouched(db::Connection& conn);

}  // namespace mosk::example_project
