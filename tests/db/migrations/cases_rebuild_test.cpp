/*
 * Runs schema step 40, which rebuilds the table byggesak_cases, on files at version 39 and checks
 * that sections and slots keep pointing at their cases. Each test fills its own file through
 * cases_at_39, then migrates it or works by hand inside a savepoint. An expected failure leaves
 * that savepoint open, so the test rolls back to it and releases it before reading the result.
 */
#include <gtest/gtest.h>

#include "db/migrations/cases_rebuild.h"
#include "db/migrations/late_fixture.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The id doubles as the name. Position 2.5 differs from the default of 1.0, so a rebuild that lost
// the stored value would show. A null deleted_at is bound as SQL NULL and gives a live case.
void add_case(db::Connection& c, const std::string& id, const char* deleted_at) {
  c.execute(
      "INSERT INTO byggesak_cases (id, name, case_type, position, created_at, updated_at, deleted_at) "
      "VALUES (?1, ?1, 'ett_trinn', 2.5, ?2, ?2, ?3)",
      id, kNow, deleted_at ? std::optional<std::string>(deleted_at) : std::nullopt);
}

// Cases with sections and slots, one of the cases soft-deleted.
db::Connection cases_at_39() {
  auto c = project_at(39);
  add_case(c, "case-a", nullptr);
  add_case(c, "case-gone", kNow);
  c.execute(
      "INSERT INTO byggesak_sections (id, case_id, name, created_at, updated_at) VALUES "
      "('sec-1', 'case-a', 'Drawings', ?1, ?1), ('sec-2', 'case-gone', 'Old', ?1, ?1)",
      kNow);
  // slot-2 has no section and slot-3 belongs to the soft-deleted case, so the rebuild must carry
  // both a NULL reference and references to a deleted case's row.
  c.execute(
      "INSERT INTO byggesak_slots (id, case_id, section_id, title, created_at, updated_at) VALUES "
      "('slot-1', 'case-a', 'sec-1', 'Site plan', ?1, ?1), ('slot-2', 'case-a', NULL, 'Form', ?1, ?1), "
      "('slot-3', 'case-gone', 'sec-2', 'Old slot', ?1, ?1)",
      kNow);
  return c;
}

TEST(CasesRebuild, KeepsCasesSectionsAndSlotsUnderEnforcedForeignKeys) {
  auto c = cases_at_39();
  db::migrations::migrate_to(c, 40);
  EXPECT_EQ(c.user_version(), 40);
  EXPECT_EQ(rows(c, "SELECT id, name, case_type, position, deleted_at IS NOT NULL FROM byggesak_cases ORDER BY id"),
            (Rows{{"case-a", "case-a", "ett_trinn", "2.5", "0"}, {"case-gone", "case-gone", "ett_trinn", "2.5", "1"}}));
  EXPECT_EQ(rows(c, "SELECT id, case_id FROM byggesak_sections ORDER BY id"),
            (Rows{{"sec-1", "case-a"}, {"sec-2", "case-gone"}}));
  EXPECT_EQ(rows(c, "SELECT id, case_id, section_id, source_url FROM byggesak_slots ORDER BY id"),
            (Rows{{"slot-1", "case-a", "sec-1", "NULL"},
                  {"slot-2", "case-a", "NULL", "NULL"},
                  {"slot-3", "case-gone", "sec-2", "NULL"}}));
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
  EXPECT_FALSE(c.table_exists("byggesak_cases_v40_copy"));

  // The references still name the table and are still enforced.
  EXPECT_EQ(column(c, "SELECT DISTINCT \"table\" FROM pragma_foreign_key_list('byggesak_sections')"),
            std::vector<std::string>{"byggesak_cases"});
  // sec-1, slot-1 and slot-2 still name case-a, so the delete must fail while foreign keys are
  // enforced.
  EXPECT_THROW(c.exec("DELETE FROM byggesak_cases WHERE id = 'case-a'"), db::SqliteError);
  c.execute("INSERT INTO byggesak_cases (id, name, case_type, created_at, updated_at) VALUES ('n', 'n', NULL, ?1, ?1)",
            kNow);

  // Once committed, the file opens and migrates on to the last version.
  db::migrations::migrate_to_current(c);
  EXPECT_EQ(rows(c, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_slots"), std::vector<std::string>{"3"});
}

TEST(CasesRebuild, ARenamedRebuildWouldLeaveReferencesPending) {
  // Why the step inserts the rows back under the table's own name: the drop
  // leaves the references of sections and slots pending, and a rename does not
  // resolve them, so the step could never be committed.
  auto c = cases_at_39();
  c.exec("SAVEPOINT migration; PRAGMA defer_foreign_keys = ON;");
  c.exec(
      "CREATE TABLE byggesak_cases_new (id TEXT PRIMARY KEY, name TEXT NOT NULL, case_type TEXT, "
      "position REAL NOT NULL DEFAULT 1.0, remote_id TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
      "updated_by TEXT NOT NULL DEFAULT 'solo', deleted_at TEXT);"
      "INSERT INTO byggesak_cases_new SELECT * FROM byggesak_cases;"
      "DROP TABLE byggesak_cases;"
      "ALTER TABLE byggesak_cases_new RENAME TO byggesak_cases;");
  // Releasing the outermost savepoint is a commit, which SQLite refuses while deferred references
  // are unresolved. The transaction then stays open.
  EXPECT_THROW(c.exec("RELEASE SAVEPOINT migration;"), db::SqliteError);
  // ROLLBACK TO undoes the work but keeps the savepoint; the release after it ends the
  // transaction.
  c.exec("ROLLBACK TO SAVEPOINT migration; RELEASE SAVEPOINT migration;");
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_sections"), std::vector<std::string>{"2"});
}

TEST(CasesRebuild, AReferenceDanglingBeforeTheStepDoesNotBlockIt) {
  auto c = cases_at_39();
  c.exec("PRAGMA foreign_keys = 0");
  c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) VALUES ('orphan', 'nope', 't', ?1, ?1)",
            kNow);
  c.exec("PRAGMA foreign_keys = 1");
  db::migrations::migrate_to(c, 40);
  EXPECT_EQ(c.user_version(), 40);
  // Three slots from cases_at_39 plus the orphan, which the step keeps.
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_slots"), std::vector<std::string>{"4"});
}

TEST(CasesRebuild, ARebuildThatBreaksAReferenceFailsBeforeItEnds) {
  auto c = cases_at_39();
  c.exec("SAVEPOINT migration;");
  // The extra SQL removes case-a while a section and two slots refer to it. The savepoint is still
  // open, so the error comes from the step and not from a commit.
  EXPECT_THROW(db::migrations::migrate_v40_cases_rebuild(c, "DELETE FROM byggesak_cases WHERE id = 'case-a';"),
               db::SqliteError);
  c.exec("ROLLBACK TO SAVEPOINT migration; RELEASE SAVEPOINT migration;");
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_cases"), std::vector<std::string>{"2"});
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
  db::migrations::migrate_to(c, 40);
  EXPECT_EQ(c.user_version(), 40);
}

TEST(CasesRebuild, LeavesForeignKeysImmediateForTheNextSteps) {
  auto c = cases_at_39();
  db::migrations::migrate_to(c, 40);
  // With 1 here, a broken reference in a later statement would surface only at commit.
  EXPECT_EQ(column(c, "PRAGMA defer_foreign_keys"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace mosk::late_steps_test
