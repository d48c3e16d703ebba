#pragma once
#include <string_view>

#include "db/sqlite.h"

namespace mosk::db::migrations {

// Version 40: runs the rebuild script of byggesak_cases with foreign-key
// checks deferred to the end of the step, and fails the step when the
// rebuild left a reference into the table broken, so that the file stays at
// version 39 rather than losing sections or slots.
void migrate_v40_cases_rebuild(Connection& conn, std::string_view script);

}  // namespace mosk::db::migrations
