// The overhead store: opening, the identity and version checks, the schema
// steps, and the setup step's log lines.
#include "tasks/overhead/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/recording_shell.h"
#include "app/setup.h"
#include "error/app_error.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace mosk::overhead_tasks {
namespace {

using testing::column;
using testing::count;
using testing::read_bytes;

// Opens the overhead store as a real file in a temporary folder and checks what open_store
// creates, migrates or refuses. Most tests first lay down a file with make_store_at, which runs
// the first of the real schema steps, or with make_database, which runs any SQL. They then look at
// the open connection in state_.value or, after a failed open, at the file through a fresh
// connection. open_store prints a line to stderr when it succeeds, so the tests capture that
// stream around it. The last test goes through app::setup, where a failed open is logged and the
// rest goes on.
class OverheadStoreTest : public ::testing::Test {
 protected:
  // Gives a path and creates nothing; the folder is made by the helpers, by a test or by
  // open_store itself.
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::string store_path() const { return (config() / "overhead_tasks.db").string(); }

  // A store file made by the first `versions` schema steps.
  void make_store_at(int versions) {
    // SQLite creates a missing file but not a missing folder, so the folder has to come first.
    std::filesystem::create_directories(config());
    auto conn = db::Connection::open(store_path());
    // Copies the steps from 0 up to but not including `versions`, which must not be larger than
    // the number of steps. With 2, the file ends at user_version 2.
    std::vector<db::migrations::Step> steps(schema_steps().begin(), schema_steps().begin() + versions);
    run_migrations(conn, steps);
  }
  // Any database file at the store's path, made by `sql`.
  void make_database(const std::string& sql) {
    std::filesystem::create_directories(config());
    // The connection is a temporary that ends with this statement, so it is gone before a test
    // reads the file's bytes or opens the store.
    db::Connection::open(store_path()).exec(sql);
  }
  // The open error of the store, the state left empty.
  AppError open_error() {
    try {
      open_store(state_, config());
    } catch (const std::exception& e) {
      // A failed open must not leave a connection behind in the state, or later commands would
      // take the store for open.
      EXPECT_FALSE(state_.value.has_value());
      auto app = app_error_from(e);
      if (app) return *app;
      ADD_FAILURE() << "not an AppError: " << e.what();
    }
    ADD_FAILURE() << "the store opened";
    // Reached only after a failure has been recorded. ADD_FAILURE does not leave the function, so
    // callers still need some value to compare.
    return AppError::invalid("");
  }
  // Opens a new connection for each read, which suits values kept in the file, such as
  // user_version. A setting held per connection, such as foreign_keys, would show this
  // connection's value and not the store's.
  int64_t pragma(const std::string& name) { return db::Connection::open(store_path()).query_int("PRAGMA " + name); }

  // Declared before state_ and therefore destroyed after it, so the store's connection is gone
  // before the folder object is.
  testing::TempDir dir_;
  state::OverheadTasksState state_;
};

TEST_F(OverheadStoreTest, NewFileIsCreatedStampedAndMigratedInAMissingFolder) {
  // Neither level exists yet, so the open has to create both.
  const auto nested = dir_.path() / "a" / "b";
  ::testing::internal::CaptureStderr();
  open_store(state_, nested);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string path = (nested / "overhead_tasks.db").string();
  ASSERT_TRUE(state_.value.has_value());
  // The size is read after the open, so the line matches only if the file has its final size when
  // the message is written.
  EXPECT_EQ(log, "[overhead_tasks] opened " + path + " (" + std::to_string(std::filesystem::file_size(path)) +
                     " bytes)\n");
  // The user's own tasks: the folder and the file are private to the user.
  EXPECT_EQ(std::filesystem::status(nested).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // perms::all covers the nine read, write and execute bits, so the mask drops the set-id and
  // sticky bits. What must remain is 0700 for the folder and 0600 for the file.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto& c = *state_.value;
  EXPECT_EQ(c.query_int("PRAGMA application_id"), 0x4D4F534F);
  EXPECT_EQ(c.user_version(), 4);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM meta"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM events"), 0);
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"events", "meta", "notes", "task_fields", "task_groups", "task_lists", "tasks"}));
  // SQLite appends an added column to the end of a table. That is why due_date, which version 3
  // adds, stands after deleted_at.
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('tasks') ORDER BY cid"),
            (std::vector<std::string>{"id", "list_id", "parent_task_id", "group_id", "title", "done", "notes",
                                      "position", "field_values", "schedule_item_id", "attachments", "remote_id",
                                      "created_at", "updated_at", "updated_by", "deleted_at", "due_date", "priority",
                                      "assignee_name"}));

  // A second open in the same process changes nothing and says nothing.
  ::testing::internal::CaptureStderr();
  // The state already holds a connection, so the new path is not even looked at: its folder must
  // not appear.
  open_store(state_, dir_.path() / "elsewhere");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));
}

TEST_F(OverheadStoreTest, StoreAtVersionTwoRunsOnlyThreeAndFourAndKeepsItsData) {
  make_store_at(2);
  {
    // The enclosing block ends this connection before open_store opens the same file.
    auto c = db::Connection::open(store_path());
    c.exec(
        "INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('L', 'Office', 't', 't');"
        "INSERT INTO tasks (id, list_id, title, created_at, updated_at) VALUES ('T', 'L', 'Call', 't', 't');"
        "INSERT INTO notes (id, body, created_at, updated_at) VALUES ('N', 'Remember', 't', 't');");
  }
  ::testing::internal::CaptureStderr();
  open_store(state_, config());  // versions 1 and 2 would fail again: their CREATE TABLEs have no IF NOT EXISTS
  ::testing::internal::GetCapturedStderr();
  auto& c = *state_.value;
  EXPECT_EQ(c.user_version(), 4);
  // The row was written before these columns existed, so they read as NULL, which rows() gives as
  // the text "NULL".
  EXPECT_EQ(testing::rows(c, "SELECT title, due_date, priority, assignee_name FROM tasks"),
            (std::vector<std::vector<std::string>>{{"Call", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(column(c, "SELECT body FROM notes"), std::vector<std::string>{"Remember"});
}

TEST_F(OverheadStoreTest, RefusedFilesAreLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string sql;  // makes the file
    AppError::Kind kind;
    std::string message;
  };
  // 305419896 is 0x12345678, and -1 is shown as the unsigned 32-bit value 0xFFFFFFFF. 1297044303
  // is 0x4D4F534F, the store's own id, so the last two files pass the identity check and reach the
  // version check, which takes 0 to 4.
  const Case cases[] = {
      {"another program's id", "PRAGMA application_id = 305419896; CREATE TABLE t (x);", AppError::Kind::Invalid,
       "invalid input: not a Mosk overhead-tasks DB (application_id 0x12345678, expected 0x4D4F534F)"},
      {"an id with the top bit set", "PRAGMA application_id = -1; CREATE TABLE t (x);", AppError::Kind::Invalid,
       "invalid input: not a Mosk overhead-tasks DB (application_id 0xFFFFFFFF, expected 0x4D4F534F)"},
      {"a newer schema", "PRAGMA application_id = 1297044303; PRAGMA user_version = 5; CREATE TABLE t (x);",
       AppError::Kind::Invalid, "invalid input: overhead-tasks DB schema 5 is newer than this build supports (4)"},
      {"a negative schema", "PRAGMA application_id = 1297044303; PRAGMA user_version = -1; CREATE TABLE t (x);",
       AppError::Kind::Invalid,
       "invalid input: overhead-tasks DB schema -1 is not a schema this build supports (0 to 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty folder, as CREATE TABLE t would fail on the file of the case
    // before.
    std::filesystem::remove_all(config());
    make_database(c.sql);
    const std::string before = read_bytes(store_path());
    auto e = open_error();
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
    // Comparing the bytes also catches a change in the database header, which a query on the
    // tables would not show. The checks must therefore come before anything that writes, the stamp
    // included.
    EXPECT_EQ(read_bytes(store_path()), before);
  }
}

TEST_F(OverheadStoreTest, AFileThatIsNoDatabaseFailsAtTheFirstPragma) {
  std::filesystem::create_directories(config());
  testing::write_bytes(store_path(), std::string(4096, 'x'));
  auto e = open_error();
  // SQLite does not read the file when it opens it, so the bad header shows up only at the first
  // statement that needs it. The error therefore has kind Sqlite and not Invalid.
  EXPECT_EQ(e.kind(), AppError::Kind::Sqlite);
  EXPECT_EQ(read_bytes(store_path()), std::string(4096, 'x'));
}

TEST_F(OverheadStoreTest, UnmarkedFileWithAMetaTableIsStampedThenFailsVersionOne) {
  // No application_id is set, so it is 0 and the file is taken as a new one. Version 7 would be
  // refused in a marked store; here it is set back to 0 and the steps start from the first.
  make_database("CREATE TABLE meta (k TEXT); PRAGMA user_version = 7;");
  auto e = open_error();
  EXPECT_EQ(e.kind(), AppError::Kind::Sqlite);
  EXPECT_NE(e.message().find("table meta already exists"), std::string::npos) << e.message();
  // The stamp and the version reset outlast the failed step, so they are not undone together with
  // it.
  EXPECT_EQ(pragma("application_id"), 0x4D4F534F);
  EXPECT_EQ(pragma("user_version"), 0);
  auto c = db::Connection::open(store_path());
  // Of the tables from the failed step none may stay behind, or the file would be at version 0
  // with part of the schema.
  EXPECT_FALSE(c.table_exists("events"));
  EXPECT_FALSE(c.table_exists("task_lists"));
}

TEST_F(OverheadStoreTest, FailingVersionThreeLeavesVersionTwo) {
  make_store_at(2);
  // Adding the column by hand makes the ADD COLUMN in version 3 fail on a duplicate name.
  db::Connection::open(store_path()).exec("ALTER TABLE tasks ADD COLUMN due_date TEXT");
  auto e = open_error();
  EXPECT_EQ(e.kind(), AppError::Kind::Sqlite);
  EXPECT_NE(e.message().find("duplicate column name: due_date"), std::string::npos) << e.message();
  // The version still names the last step that was completed, so the next open would start again
  // at version 3.
  EXPECT_EQ(pragma("user_version"), 2);
  auto c = db::Connection::open(store_path());
  EXPECT_TRUE(c.table_exists("notes"));
  EXPECT_FALSE(c.column_exists("tasks", "priority"));
}

TEST_F(OverheadStoreTest, ForeignKeysAreEnforcedOnTheStoreConnection) {
  ::testing::internal::CaptureStderr();
  open_store(state_, config());
  ::testing::internal::GetCapturedStderr();
  auto& c = *state_.value;
  EXPECT_EQ(c.query_int("PRAGMA foreign_keys"), 1);
  try {
    c.exec("INSERT INTO task_groups (id, list_id, name, created_at, updated_at) VALUES ('G', 'nope', 'x', 't', 't')");
    ADD_FAILURE() << "a group of no list was stored";
  } catch (const db::SqliteError& e) {
    // The extended code tells a foreign key failure from other constraint errors, such as a
    // missing NOT NULL value.
    EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  }
}

TEST_F(OverheadStoreTest, SetupLogsAFailedOpenAndGoesOn) {
  make_database("PRAGMA application_id = 305419896; CREATE TABLE t (x);");
  state::AppStates states;
  testing::RecordingShell shell(config());
  app::SetupHooks hooks;
  // Only the real hook that opens the store is taken over; clear_drag_out below is replaced by a
  // flag. The flag shows that setup went on only as long as setup runs that hook after this one.
  hooks.open_overhead_tasks = app::setup_hooks().open_overhead_tasks;
  bool went_on = false;
  hooks.clear_drag_out = [&](state::AppStates&, platform::Shell&) { went_on = true; };
  ::testing::internal::CaptureStderr();
  app::setup(states, shell, hooks, std::vector<std::string>{"mosk"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Searches for the line instead of comparing the whole text, so other output from setup does not
  // matter.
  EXPECT_NE(log.find("[overhead_tasks] failed to open: invalid input: not a Mosk overhead-tasks DB "
                     "(application_id 0x12345678, expected 0x4D4F534F)\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(states.overhead_tasks.value.has_value());
  EXPECT_TRUE(went_on);
}

}  // namespace
}  // namespace mosk::overhead_tasks
