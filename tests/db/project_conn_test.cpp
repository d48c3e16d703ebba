#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "db/project_conn.h"
#include "error/app_error.h"
#include "support/project_fixture.h"

namespace mosk::db {
namespace db_project_conn_test {

using migrations::check_file_and_migrate;
using migrations::supported_version;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Writes a SQLite file the way another program would.
void make_sqlite_file(const std::string& path, int32_t app_id, int32_t user_version) {
  // The connection closes on return, so the file is complete and unlocked when the test opens it.
  auto c = Connection::open(path);
  // The row gives tests something to read back, to show that the contents survived.
  c.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('keep me');");
  c.exec("PRAGMA application_id = " + std::to_string(app_id));
  c.exec("PRAGMA user_version = " + std::to_string(user_version));
}

struct Outcome {
  std::string tag;      // the AppError tag the failure maps to, "" for success
  std::string message;  // what the interface would show
};

// Turns the two expected exception types into a value that tests can compare. The connection lives
// inside the try block and is closed before the function returns, so callers can read the file's
// bytes afterwards.
Outcome open_and_check(const std::string& path) {
  try {
    auto conn = open_conn(path);
    check_file_and_migrate(conn, path);
    return {"", ""};
  } catch (const AppError& e) {
    return {std::string(e.tag()), e.what()};
  } catch (const SqliteError& e) {
    // The tag comes from the mapped error but the message from SQLite's own, so tests see the
    // plain database text.
    AppError mapped = AppError::from(e);
    return {std::string(mapped.tag()), e.what()};
  }
}

// A file with the wrong application id is refused before anything is written to it. Even a file
// with no content must keep its length of zero.
TEST(ProjectIdentity, RefusesWhatIsNotAProjectFileAndLeavesItUnchanged) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // nullptr: no file
    Outcome expected;                               // {path} in the message is replaced
  };
  const std::string tag_hex = ", expected 0x4D4F534B)";
  // The id is printed as eight hex digits of its 32-bit pattern, so -1 reads 0xFFFFFFFF. A
  // zero-length file and an empty database both report id 0.
  std::vector<Case> cases = {
      {"zero-length file", [](const std::string& p) { write_bytes(p, ""); },
       {"NotAMoskFile", "file is not a Mosk file (.mosk): {path} (application_id was 0x00000000" + tag_hex}},
      {"random bytes",
       [](const std::string& p) {
         std::string junk;
         // A fixed formula instead of a random source, so each run tests the same bytes. The first
         // one is 13, which already differs from the "S" that starts a SQLite header.
         for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 251);
         write_bytes(p, junk);
       },
       {"Sqlite", "file is not a database"}},
      {"empty SQLite database, application id 0", [](const std::string& p) { make_sqlite_file(p, 0, 0); },
       {"NotAMoskFile", "file is not a Mosk file (.mosk): {path} (application_id was 0x00000000" + tag_hex}},
      {"another program's database", [](const std::string& p) { make_sqlite_file(p, 0x12AB00CD, 7); },
       {"NotAMoskFile", "file is not a Mosk file (.mosk): {path} (application_id was 0x12AB00CD" + tag_hex}},
      {"negative application id", [](const std::string& p) { make_sqlite_file(p, -1, 3); },
       {"NotAMoskFile", "file is not a Mosk file (.mosk): {path} (application_id was 0xFFFFFFFF" + tag_hex}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".mosk");
    c.make(path);
    // Read before the file is opened, to compare with its state after the refusal.
    std::string before = read_bytes(path);
    Outcome got = open_and_check(path);
    std::string want = c.expected.message;
    // The path is known only at run time; 6 is the length of "{path}".
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path);
    EXPECT_EQ(got.tag, c.expected.tag);
    EXPECT_EQ(got.message, want);
    EXPECT_EQ(read_bytes(path), before);  // byte for byte
    // No write-ahead log may be left beside a refused file.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
}

// SQLite takes an empty file name as a request for a private temporary database, and work saved
// there would vanish on close.
TEST(ProjectIdentity, EmptyPathIsRefusedInsteadOfOpeningATemporaryDatabase) {
  Outcome got = open_and_check("");
  EXPECT_EQ(got.tag, "Sqlite");
  EXPECT_EQ(got.message, "unable to open database file");
}

// SQLite can create a missing file but not the folders above it.
TEST(ProjectIdentity, MissingFolderFailsToOpen) {
  TempDir dir;
  EXPECT_EQ(open_and_check(dir.file("no/such/folder/p.mosk")).tag, "Sqlite");
}

// A file from a later schema is refused with its own error kind, and the same connection can then
// be switched to read-only use.
TEST(ProjectIdentity, NewerFileIsSchemaTooNewAndCanBeOpenedReadOnly) {
  TempDir dir;
  std::string path = dir.file("newer.mosk");
  make_sqlite_file(path, kProjectFileTag, 85);
  auto conn = open_conn(path);
  try {
    check_file_and_migrate(conn, path);
    // Without this the test would pass when nothing is thrown.
    FAIL() << "a newer file must not pass";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::SchemaTooNew);
    EXPECT_EQ(e.found(), 85);
    EXPECT_EQ(e.supported(), supported_version());
    EXPECT_EQ(std::string(e.what()), "file was created by a newer version of Mosk (schema v85, this build supports up to v" +
                                         std::to_string(supported_version()) + ")");
  }
  EXPECT_EQ(conn.user_version(), 85);  // nothing migrated
  enter_read_only(conn, path);
  EXPECT_EQ(conn.query_text("SELECT body FROM notes"), "keep me");
  // Both a data change and a change to the file's header must fail.
  EXPECT_THROW(conn.execute("INSERT INTO notes(body) VALUES ('x')"), SqliteError);
  EXPECT_THROW(conn.exec("PRAGMA user_version = 1"), SqliteError);
}

// Uses fixed numbers, so the wording is checked independently of the current supported version.
TEST(ProjectIdentity, SchemaTooNewTextForTheSupportedMaximum) {
  EXPECT_STREQ(AppError::schema_too_new(85, 84).what(),
               "file was created by a newer version of Mosk (schema v85, this build supports up to v84)");
}

// The application id is right here, so the refusal comes from the version alone. It must lie
// between 0 and the supported maximum.
TEST(ProjectIdentity, NegativeUserVersionIsRefused) {
  TempDir dir;
  std::string path = dir.file("neg.mosk");
  make_sqlite_file(path, kProjectFileTag, -2);
  Outcome got = open_and_check(path);
  EXPECT_EQ(got.tag, "NotAMoskFile");
  EXPECT_EQ(got.message, "file is not a Mosk file (.mosk): " + path + " (user_version was -2, expected 0 to " +
                             std::to_string(supported_version()) + ")");
}

// The file claims the current version but has no tables. If any step ran, its tables would show up
// in the count.
TEST(ProjectIdentity, FileAtSupportedVersionRunsNoStep) {
  TempDir dir;
  std::string path = dir.file("current.mosk");
  {
    auto c = Connection::open(path);
    c.exec("PRAGMA application_id = " + std::to_string(kProjectFileTag));
    c.exec("PRAGMA user_version = " + std::to_string(supported_version()));
  }
  auto conn = open_conn(path);
  check_file_and_migrate(conn, path);
  EXPECT_EQ(conn.query_int("SELECT count(*) FROM sqlite_master"), 0);
}

TEST(ProjectIdentity, NewFileGetsTagWalAndEveryStep) {
  TempDir dir;
  std::string path = dir.file("new.mosk");
  ::testing::internal::CaptureStderr();
  {
    auto conn = open_conn(path);
    // Sets up the file's identity and journal mode; the tables come from the migrations in the
    // next call.
    init_new_project_file(conn, path);
    migrations::migrate_to_current(conn);
    EXPECT_EQ(conn.query_text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(conn.query_int("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(conn.query_text("PRAGMA locking_mode"), "exclusive");
    // A negative cache_size is counted in KiB, so this is 64 MiB.
    EXPECT_EQ(conn.query_int("PRAGMA cache_size"), -65536);
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so an extra warning would fail the test as well.
  EXPECT_EQ(log, "[db] " + path + ": opened with journal_mode=wal, locking_mode=exclusive\n");

  ::testing::internal::CaptureStderr();
  // Possible only because the block above has closed the first connection and released its lock.
  auto conn = open_conn(path);
  check_file_and_migrate(conn, path);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[db] " + path + ": opened with journal_mode=wal, locking_mode=exclusive\n");
  EXPECT_EQ(conn.user_version(), supported_version());
  EXPECT_EQ(conn.query_int("PRAGMA application_id"), kProjectFileTag);
}

TEST(ProjectIdentity, JournalModeThatDoesNotStickFallsBackToDelete) {
  // An in-memory database answers "memory" to every journal mode request.
  auto conn = Connection::open(":memory:");
  ::testing::internal::CaptureStderr();
  // The second argument is only the name used in the log lines.
  apply_journal_mode(conn, "mem");
  // The fallback to DELETE does not take hold either, and the last line reports the mode really in
  // use instead of the one requested.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[db] mem: journal_mode=WAL silently reverted to 'memory', forcing DELETE\n"
            "[db] mem: opened with journal_mode=memory, locking_mode=exclusive\n");
}

// Two connections must not work on one project at the same time.
TEST(ProjectIdentity, SecondConnectionOnAnOpenFileIsLockedOut) {
  TempDir dir;
  std::string path = dir.file("locked.mosk");
  auto conn = open_conn(path);
  init_new_project_file(conn, path);
  // In exclusive locking mode SQLite keeps its lock after a write until the connection closes, so
  // conn still holds the file when the second one tries.
  migrations::migrate_to(conn, 1);
  // Opening and checking are tried together, since a SQLite lock is often met at the first read
  // and not at the open itself.
  auto second = [&] {
    auto other = open_conn(path);
    check_file_and_migrate(other, path);
  };
  EXPECT_THROW(second(), SqliteError);
}

}  // namespace
}  // namespace mosk::db
