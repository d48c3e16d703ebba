/*
 * Builds the ordered list of schema steps and runs those a project file still needs. The list
 * joins embedded SQL scripts and C++ functions, is checked for gaps on first use and then kept for
 * the life of the process. The runner takes the file's user_version as its starting point and
 * gives each step a savepoint of its own, so steps finished before a failure are not undone by it.
 */
#include "db/migrations/migrations.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "db/migrations/data_repairs/code_steps.h"
#include "db/migrations/schema_steps.h"
#include "error/app_error.h"

// Generated from src/db/migrations/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_migrations();

namespace mosk::db::migrations {

namespace {

std::vector<Step> steps_1_to_37() {
  std::vector<Step> t;
  for (int v = 1; v <= 17; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(18, "migrate_v18_drop_legacy_columns", migrate_v18_drop_legacy_columns));
  t.push_back(sql_step(19));
  t.push_back(code_step(20, "migrate_v20_ensure_demand_columns", migrate_v20_ensure_demand_columns));
  for (int v = 21; v <= 24; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(25, "migrate_v25_unshare_presentation_schemes",
                        data_repairs::migrate_v25_unshare_presentation_schemes));
  for (int v = 26; v <= 28; ++v) t.push_back(sql_step(v));
  t.push_back(
      code_step(29, "migrate_v29_backfill_spaces_versions", data_repairs::migrate_v29_backfill_spaces_versions));
  for (int v = 30; v <= 35; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(36, "migrate_v36_controlled_categories", data_repairs::migrate_v36_controlled_categories));
  t.push_back(sql_step(37));
  return t;
}

std::vector<Step> build_table() {
  std::vector<Step> t = steps_1_to_37();
  for (auto& s : steps_38_to_84()) t.push_back(std::move(s));
  // run_steps finds a step by position, so position and version must agree: were step 20 left out,
  // entry 20 would be version 21 and the table is refused here.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].version != static_cast<int>(i) + 1)
      throw std::logic_error("migration table: entry " + std::to_string(i + 1) + " is version " +
                             std::to_string(t[i].version));
  }
  return t;
}

// Errors of these are deliberately dropped: the step's own error is the one
// the caller sees.
void quietly(Connection& conn, const char* sql) {
  try {
    conn.exec(sql);
  } catch (...) {
  }
}

}  // namespace

Step sql_step(int version) {
  char prefix[16];
  // Version 7 gives "v007_"; the underscore ends the number, so a longer number cannot match.
  std::snprintf(prefix, sizeof prefix, "v%03d_", version);
  const std::pair<std::string_view, std::string_view>* found = nullptr;
  // The scan goes on after a match, so that a second script for the same version is noticed.
  for (const auto& f : embedded_migrations()) {
    if (f.first.starts_with(prefix) && f.first.ends_with(".sql")) {
      if (found) throw std::logic_error(std::string("two migration scripts for ") + prefix);
      found = &f;
    }
  }
  if (!found) throw std::logic_error(std::string("no migration script for ") + prefix);
  Step s;
  s.version = version;
  s.kind = Step::Kind::Sql;
  s.name = std::string(found->first);
  // This is a view of the embedded text, not a copy, while the name above is copied.
  s.sql = found->second;
  return s;
}

Step code_step(int version, std::string name, CodeStep fn) {
  Step s;
  s.version = version;
  s.kind = Step::Kind::Code;
  s.name = std::move(name);
  s.code = std::move(fn);
  return s;
}

const std::vector<Step>& migration_table() {
  // If build_table throws, the static stays uninitialised and the next call builds it again.
  static const std::vector<Step> table = build_table();
  return table;
}

int supported_version() { return static_cast<int>(migration_table().size()); }

void run_steps(Connection& conn, const std::vector<Step>& table, int target) {
  // Checked before any step runs, this keeps the index n - 1 below within the table.
  if (target > static_cast<int>(table.size()))
    throw std::logic_error("migration target " + std::to_string(target) + " beyond the table");
  auto v = static_cast<int32_t>(conn.query_int("PRAGMA user_version"));
  // From version -1 the loop would start at n = 0 and index entry -1.
  if (v < 0) throw AppError::invalid("user_version " + std::to_string(v) + " is not a schema version");
  // A file at 80 with target 84 runs 81 to 84; one at or above the target runs no step.
  for (int n = v + 1; n <= target; ++n) {
    conn.exec("SAVEPOINT migration;");
    try {
      const Step& step = table[static_cast<size_t>(n - 1)];
      if (step.kind == Step::Kind::Sql) conn.exec(step.sql);
      else step.code(conn);
      // SQLite keeps user_version in the database itself, so a rollback takes the bump back with
      // the step's changes.
      conn.exec("PRAGMA user_version = " + std::to_string(n));
    } catch (...) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it removes
      // it. Both can fail if SQLite has already ended the transaction by itself.
      quietly(conn, "ROLLBACK TO SAVEPOINT migration;");
      quietly(conn, "RELEASE SAVEPOINT migration;");
      throw;
    }
    conn.exec("RELEASE SAVEPOINT migration;");
  }
}

void migrate_to(Connection& conn, int target) { run_steps(conn, migration_table(), target); }

void migrate_to_current(Connection& conn) { migrate_to(conn, supported_version()); }

bool column_exists(Connection& conn, std::string_view table, std::string_view column) {
  return conn.column_exists(table, column);
}

}  // namespace mosk::db::migrations
