#pragma once
// The tools hidden in a project, kept in meta "hidden_tools" as a JSON array
// of tool ids.
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace mosk::project::hidden_tools {

// The stored ids; a missing value, or one that is not a JSON array, gives
// none. Throws db::SqliteError when the read fails.
std::vector<std::string> get_hidden_tools(db::Connection& conn);

// Trims the ids, drops empty ones, "spec" and repeats (first kept, order
// kept), stores the list and returns it. Throws db::SqliteError.
std::vector<std::string> set_hidden_tools(db::Connection& conn, const std::vector<std::string>& ids);

}  // namespace mosk::project::hidden_tools
