#pragma once
// The project file's schema history and the runner that brings a file forward.
//
// The table is part of the file format: entry i (from 1) takes a file from
// version i - 1 to i, and the version this build supports is the table's
// length. Versions 1 to 37 are listed in migrations.cpp, the rest come from
// steps_38_to_84() (steps_38_to_84.cpp); the two lists are joined in order and
// must number their steps without a gap.
//
// A step fails by throwing (db::SqliteError, AppError, ...). The runner
// wraps each step and its user_version bump in the savepoint "migration", so a
// failed step leaves the file at the previous version with nothing of it kept.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace mosk::db::migrations {

// A code step: works on the connection inside the step's savepoint; never opens
// a transaction, never touches user_version.
using CodeStep = std::function<void(Connection&)>;

struct Step {
  enum class Kind { Sql, Code };
  int version = 0;
  Kind kind = Kind::Sql;
  std::string name;  // the script's file name, or the code step's function name
  std::string_view sql;  // Kind::Sql: the embedded script text
  CodeStep code;         // Kind::Code
};

// The SQL step of `version`: the embedded file "vNNN_<anything>.sql" (NNN the
// version, three digits). Throws std::logic_error when there is not exactly one.
Step sql_step(int version);
Step code_step(int version, std::string name, CodeStep fn);

// Versions 38 to 84, in order (empty until they are written).
std::vector<Step> steps_38_to_84();

// The whole table, built once. Throws std::logic_error when the versions are
// not 1, 2, 3, ... in order.
const std::vector<Step>& migration_table();
// The schema version this build writes: the table's length.
int supported_version();

// Brings the file to supported_version(); a file at or above it is left alone
// without running a statement.
void migrate_to_current(Connection& conn);
// Brings the file to `target` (at most supported_version()); for building
// files at an older version, mostly in tests.
void migrate_to(Connection& conn, int target);
// The runner over any table whose entry i is version i + 1 (tests inject
// failing steps through it).
void run_steps(Connection& conn, const std::vector<Step>& table, int target);

// True when `table` currently has a column `column`; false for a missing table.
bool column_exists(Connection& conn, std::string_view table, std::string_view column);

}  // namespace mosk::db::migrations
