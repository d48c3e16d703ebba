#include "db/migrations/cases_rebuild.h"

namespace mosk::db::migrations {
namespace {

int64_t broken_case_references(Connection& conn) {
  return conn.query_int("SELECT COUNT(*) FROM pragma_foreign_key_check WHERE parent = 'byggesak_cases'");
}

}  // namespace

void migrate_v40_cases_rebuild(Connection& conn, std::string_view script) {
  // A reference that was already dangling before the step is not the step's
  // doing and must not keep the file from opening.
  const int64_t broken_before = broken_case_references(conn);
  // With enforcement on, dropping a referenced table deletes its rows first
  // and fails on the first referencing row. Deferred, the drop only counts the
  // references it leaves pending, and the re-insert resolves them again. The
  // setting lasts until the step's savepoint ends; switching it off earlier
  // would also forget whatever is still pending.
  conn.exec("PRAGMA defer_foreign_keys = ON");
  conn.exec(script);
  if (broken_case_references(conn) > broken_before) {
    throw SqliteError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed");
  }
}

}  // namespace mosk::db::migrations
