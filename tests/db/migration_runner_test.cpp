#include <gtest/gtest.h>

#include <set>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "error/app_error.h"
#include "support/project_fixture.h"

// Declared outside the namespaces on purpose: inside them the same line would declare a different
// function, and the link would fail.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_migrations();

namespace mosk::db::migrations {
namespace {

using testing::project_at;
using testing::TempDir;

std::string schema_of(Connection& c) {
  // Sorting by type and name makes the text independent of the order of creation. Indexes that
  // SQLite makes itself have NULL as their sql, and the inner coalesce keeps them from dropping
  // out of the list.
  return c.query_text("SELECT coalesce(group_concat(type || ' ' || name || ': ' || coalesce(sql, ''), char(10)), '') "
                      "FROM (SELECT * FROM sqlite_master ORDER BY type, name)");
}

TEST(MigrationTable, NumbersItsStepsWithoutGapsAndNamesTheCodeSteps) {
  const auto& table = migration_table();
  ASSERT_EQ(table.size(), 84u);
  EXPECT_EQ(supported_version(), static_cast<int>(table.size()));
  const std::map<int, std::string> code_steps = {
      {18, "migrate_v18_drop_legacy_columns"},          {20, "migrate_v20_ensure_demand_columns"},
      {25, "migrate_v25_unshare_presentation_schemes"}, {29, "migrate_v29_backfill_spaces_versions"},
      {36, "migrate_v36_controlled_categories"},
      // 40 runs its script with foreign-key checks deferred.
      {40, "migrate_v40_cases_rebuild"},                {58, "migrate_v58_notes_to_notes_layer"},
      {65, "migrate_v65_presentation_sets"},            {67, "migrate_v67_default_groups"},
      {68, "migrate_v68_row_group_columns"},            {70, "migrate_v70_digit_keys"},
      {82, "migrate_v82_presenter_repair"},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    const Step& s = table[i];
    SCOPED_TRACE(s.name);
    // The step for version n sits at index n - 1. table_failing_at relies on this when it cuts the
    // table by position.
    EXPECT_EQ(s.version, static_cast<int>(i) + 1);
    auto code = code_steps.find(s.version);
    if (code != code_steps.end()) {
      EXPECT_EQ(s.kind, Step::Kind::Code);
      EXPECT_EQ(s.name, code->second);
      EXPECT_TRUE(static_cast<bool>(s.code));
    } else {
      EXPECT_EQ(s.kind, Step::Kind::Sql);
      EXPECT_FALSE(s.sql.empty());
    }
  }
}

TEST(MigrationTable, EveryEmbeddedScriptIsOneStep) {
  // A multiset keeps repeats, so a script used by two steps fails just as one used by none.
  std::multiset<std::string> used;
  for (const auto& s : migration_table()) {
    // A code step carries a function name, not a script name. Its script is therefore recognized
    // by address: the step's view must point at the very text that is embedded.
    if (s.kind == Step::Kind::Sql) {
      used.insert(s.name);
    } else if (!s.sql.empty()) {
      // A code step that runs a script of its own keeps it in `sql`.
      for (const auto& [name, text] : embedded_migrations())
        if (text.data() == s.sql.data()) used.insert(std::string(name));
    }
  }
  for (const auto& [name, text] : embedded_migrations()) EXPECT_EQ(used.count(std::string(name)), 1u) << name;
}

// Refuses, while the whole table runs, every transaction statement and pragma
// that is not the runner's own.
int strict_authorizer(void* refused, int action, const char* a1, const char* a2, const char*, const char*) {
  auto& list = *static_cast<std::vector<std::string>*>(refused);
  // SQLite passes null for arguments that an action does not have, and building a std::string from
  // null is undefined.
  std::string arg1 = a1 ? a1 : "", arg2 = a2 ? a2 : "";
  if (action == SQLITE_TRANSACTION) list.push_back("transaction " + arg1);
  if (action == SQLITE_SAVEPOINT && arg2 != "migration") list.push_back("savepoint " + arg2);
  // quick_check is run by SQLite itself inside ALTER TABLE ... DROP COLUMN.
  if (action == SQLITE_PRAGMA && arg1 != "user_version" && arg1 != "table_info" && arg1 != "quick_check")
    list.push_back("pragma " + arg1);
  // The statement is let through and only noted in the list. The upgrade can run to its end, and
  // the test then sees all the entries at once.
  return SQLITE_OK;
}

TEST(MigrationTable, StepsHoldNoTransactionStatementOrPragma) {
  auto c = Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = 1");
  std::vector<std::string> refused;
  sqlite3_set_authorizer(c.raw(), strict_authorizer, &refused);
  migrate_to(c, 39);
  // The code step of version 40 defers foreign-key checks around its table
  // rebuild and checks the references before it ends; its script has neither.
  std::vector<std::string> refused_40;
  sqlite3_set_authorizer(c.raw(), strict_authorizer, &refused_40);
  migrate_to(c, 40);
  EXPECT_EQ(std::set<std::string>(refused_40.begin(), refused_40.end()),
            (std::set<std::string>{"pragma defer_foreign_keys", "pragma foreign_key_check"}));
  EXPECT_EQ(sql_step(40).sql.find("PRAGMA"), std::string_view::npos);
  sqlite3_set_authorizer(c.raw(), strict_authorizer, &refused);
  migrate_to_current(c);
  // The list is declared after the connection and is destroyed before it. Removing the authorizer
  // leaves the connection without a pointer to a dead list.
  sqlite3_set_authorizer(c.raw(), nullptr, nullptr);
  EXPECT_EQ(refused, std::vector<std::string>{});
}

TEST(MigrationRunner, BringsAnEmptyFileToEveryVersion) {
  // The sample includes 0, where no step runs, and 17 and 18, the two sides of the first code
  // step.
  for (int v : {0, 1, 12, 17, 18, 29, supported_version()}) {
    auto c = project_at(v);
    EXPECT_EQ(c.user_version(), v);
    EXPECT_FALSE(c.in_transaction());
  }
  auto c = project_at(17);
  migrate_to_current(c);  // a code step first, then the rest
  EXPECT_EQ(c.user_version(), supported_version());
  EXPECT_EQ(c.query_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

TEST(MigrationRunner, FileAtTargetRunsNothing) {
  auto c = project_at(5);
  std::vector<Step> table;
  for (int v = 1; v <= 5; ++v)
    table.push_back(code_step(v, "never", [](Connection&) { FAIL() << "no step may run"; }));
  run_steps(c, table, 5);
  // A target below the file's version is no downgrade: nothing runs and the version stays 5.
  run_steps(c, table, 3);
  EXPECT_EQ(c.user_version(), 5);
}

// The real table up to `failing - 1`, then a step that changes data and schema
// and fails.
std::vector<Step> table_failing_at(int failing, Step::Kind kind) {
  // Copies the steps below the failing one, so the made-up step lands at the index that fits its
  // version.
  std::vector<Step> table(migration_table().begin(), migration_table().begin() + (failing - 1));
  if (kind == Step::Kind::Sql) {
    Step s;
    s.version = failing;
    s.kind = Step::Kind::Sql;
    s.name = "broken.sql";
    // The first two statements succeed and the third fails on the duplicate id, so there is work
    // to undo. This needs a product 'p1' in the file, which the callers insert first.
    s.sql =
        "CREATE TABLE half_done(x); UPDATE products SET name = 'changed'; "
        "INSERT INTO products (id, name, created_at, updated_at) VALUES ('p1', 'dup', 't', 't');";
    table.push_back(s);
  } else {
    table.push_back(code_step(failing, "broken", [](Connection& c) {
      c.exec("ALTER TABLE products ADD COLUMN half_done TEXT");
      EXPECT_TRUE(column_exists(c, "products", "half_done"));  // visible inside the step
      c.exec("UPDATE products SET name = 'changed'");
      // Thrown after both a schema change and a data change, so the rollback has to cover the two
      // kinds.
      throw AppError::invalid("step refused");
    }));
  }
  return table;
}

TEST(MigrationRunner, FailedStepLeavesThePreviousVersionAndTheDataUnchanged) {
  for (auto kind : {Step::Kind::Sql, Step::Kind::Code}) {
    // A real file is used so that the state can be read again through a second connection after
    // the first has closed.
    TempDir dir;
    std::string path = dir.file("p.mosk");
    std::string schema_before;
    {
      auto c = open_conn(path);
      init_new_project_file(c, path);
      migrate_to(c, 9);
      c.execute("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p1', 'Tap', 't', 't')");
      schema_before = schema_of(c);
      // The SQL step raises SqliteError and the code step AppError; the common base lets one check
      // serve both.
      EXPECT_THROW(run_steps(c, table_failing_at(10, kind), 10), std::exception);
      EXPECT_EQ(c.user_version(), 9);
      EXPECT_FALSE(c.in_transaction());
    }
    auto c = open_conn(path);
    EXPECT_EQ(c.user_version(), 9);
    EXPECT_EQ(schema_of(c), schema_before);
    EXPECT_EQ(c.query_text("SELECT group_concat(id || '=' || name) FROM products"), "p1=Tap");
    migrate_to_current(c);  // the next open resumes at the failed step
    EXPECT_EQ(c.user_version(), supported_version());
  }
}

TEST(MigrationRunner, ReportsTheStepsOwnError) {
  auto c = project_at(9);
  c.execute("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p1', 'Tap', 't', 't')");
  try {
    run_steps(c, table_failing_at(10, Step::Kind::Sql), 10);
    FAIL();
  } catch (const SqliteError& e) {
    // The message is SQLite's own text for the failing statement. An error from the cleanup
    // afterwards must not take its place.
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: products.id");
  }
  try {
    // Runs on the same connection after the first failure, which also shows that the connection is
    // still usable and still at version 9.
    run_steps(c, table_failing_at(10, Step::Kind::Code), 10);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "invalid input: step refused");
  }
}

TEST(MigrationRunner, ScriptWithBeginFailsAndIsRolledBack) {
  auto c = project_at(2);
  std::vector<Step> table(migration_table().begin(), migration_table().begin() + 2);
  Step s;
  s.version = 3;
  s.name = "nested.sql";
  // BEGIN is an error inside an open transaction. The table made before it must vanish with the
  // rollback, and the statement after it must not leave anything either.
  s.sql = "CREATE TABLE stray(x); BEGIN; CREATE TABLE stray2(x);";
  table.push_back(s);
  EXPECT_THROW(run_steps(c, table, 3), SqliteError);
  EXPECT_EQ(c.user_version(), 2);
  EXPECT_FALSE(c.table_exists("stray"));
}

TEST(MigrationRunner, ColumnProbe) {
  auto c = project_at(1);
  EXPECT_TRUE(column_exists(c, "products", "room"));
  EXPECT_FALSE(column_exists(c, "products", "nope"));
  // A missing table gives false and not an error, so steps can probe for a column without checking
  // for the table first.
  EXPECT_FALSE(column_exists(c, "no_such_table", "id"));
}

}  // namespace
}  // namespace mosk::db::migrations
