// Copies of a project file: one taken while the program was writing the
// file (a backup tool, a sync client, cp), and the safety copy the program
// makes itself before it migrates a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "db/project_conn.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/project_fixture.h"
#include "support/small_disk.h"

namespace mosk::testing {
namespace project_files_project_copies_test {

namespace fs = std::filesystem;

constexpr size_t kPageSize = 4096;

int64_t query(const std::string& path, const std::string& sql) { return db::Connection::open(path).query_int(sql); }

// The names beside `path` that start with its file name, but the file itself.
std::set<std::string> beside(const std::string& path) {
  std::set<std::string> names;
  const std::string base = fs::path(path).filename().string();
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string name = e.path().filename().string();
    if (name != base && name.rfind(base, 0) == 0) names.insert(name);
  }
  return names;
}

// `count` products of about 40 KB each, all new pages, written straight
// into the file in one commit.
void add_large_products(db::Connection& c, int count, const std::string& prefix) {
  const std::string spec = "{\"note\":\"" + std::string(40'000, 'x') + "\"}";
  db::Transaction tx(c);
  for (int i = 0; i < count; ++i)
    c.execute("INSERT INTO products (id, name, spec_json, created_at, updated_at) VALUES (?1, 'P', ?2, ?3, ?3)",
              prefix + std::to_string(i), spec, "2025-01-01T00:00:00Z");
  tx.commit();
}

class ProjectCopies : public HarnessTest {
 protected:
  // A closed project of some size: the file holds everything, no log beside.
  std::string whole_project(const std::string& name) {
    const std::string path = file(name);
    ok("file_new", {{"path", path}, {"name", "House"}});
    for (int i = 0; i < 20; ++i) ok("products_create", {{"name", "Chair " + std::to_string(i)}});
    ok("file_close");
    return path;
  }

  int64_t open_products() {
    return state::with_conn(states().app, [](db::Connection& c) { return c.query_int("SELECT count(*) FROM products"); });
  }
};

// A copy taken while a checkpoint was writing the file holds the new first
// page, which counts the new pages, and not all of those pages: SQLite
// opened it without a word and read it in part. It is refused on open,
// naming the file, before anything of it is read or copied; a file that its
// journal can make whole is not.
TEST_F(ProjectCopies, ACopyShorterThanItsHeaderSaysIsRefusedNamingIt) {
  const std::string whole = whole_project("whole.mosk");
  const std::string bytes = read_bytes(whole);
  ASSERT_EQ(bytes.size() % kPageSize, 0u);
  const size_t pages = bytes.size() / kPageSize;
  const int64_t products = query(whole, "SELECT count(*) FROM products");

  const std::string older = file("older.mosk");
  make_project_file(older, 60);
  const std::string older_bytes = read_bytes(older);
  const size_t older_pages = older_bytes.size() / kPageSize;

  struct Case {
    const char* what;
    std::string bytes;
    size_t held;  // the whole pages the copy holds
  };
  const Case cases[] = {
      {"cut to half its pages", bytes.substr(0, pages / 2 * kPageSize), pages / 2},
      {"cut inside its last page", bytes.substr(0, bytes.size() - 1000), pages - 1},
      {"cut to its first page", bytes.substr(0, kPageSize), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = file("copy.mosk");
    write_bytes(copy, c.bytes);
    EXPECT_EQ(err("file_open", {{"path", copy}}),
              app_error("Sqlite", "sqlite error: file is incomplete: " + copy + " (its header gives " +
                                      std::to_string(pages) + " pages, the file holds " + std::to_string(c.held) +
                                      ")"));
    EXPECT_TRUE(read_bytes(copy) == c.bytes);
    EXPECT_EQ(beside(copy), std::set<std::string>{});
    EXPECT_TRUE(ok("file_current_path").is_null());
    ok("file_close");
  }

  // An older file cut short gets no safety copy either: it is refused first.
  const std::string cut = older_bytes.substr(0, older_bytes.size() / 2 / kPageSize * kPageSize);
  write_bytes(older, cut);
  EXPECT_EQ(err("file_open", {{"path", older}})["message"],
            "sqlite error: file is incomplete: " + older + " (its header gives " + std::to_string(older_pages) +
                " pages, the file holds " + std::to_string(cut.size() / kPageSize) + ")");
  EXPECT_TRUE(read_bytes(older) == cut);
  EXPECT_EQ(beside(older), std::set<std::string>{});

  // Whole, or longer than its header counts (as a file extended for a
  // checkpoint that did not run): opened as ever.
  for (const std::string& sound : {bytes, bytes + std::string(3 * kPageSize, '\0')}) {
    const std::string copy = file("sound.mosk");
    write_bytes(copy, sound);
    ok("file_open", {{"path", copy}});
    EXPECT_EQ(open_products(), products);
    ok("file_close");
  }
}

// A kill in the middle of a checkpoint leaves the file short of the pages
// its new first page counts, and the log beside it that holds them all:
// SQLite's recovery makes it whole, and the check lets it.
TEST_F(ProjectCopies, AFileThatItsLogMakesWholeOpens) {
  const std::string whole = whole_project("whole.mosk");
  const int64_t products = query(whole, "SELECT count(*) FROM products");
  const std::string killed = file("killed.mosk");
  {
    db::Connection writer = db::Connection::open(whole);
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    add_large_products(writer, 20, "late-");
    // The file and its log as a kill before the checkpoint leaves them.
    fs::copy_file(whole, killed);
    fs::copy_file(whole + "-wal", killed + "-wal");
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // The checkpoint's first page written, then the kill.
  std::string bytes = read_bytes(killed);
  const std::string after = read_bytes(whole);
  ASSERT_GT(after.size(), bytes.size());
  bytes.replace(0, kPageSize, after.substr(0, kPageSize));
  write_bytes(killed, bytes);

  ok("file_open", {{"path", killed}});
  EXPECT_EQ(open_products(), products + 20);
  ok("file_close");
  EXPECT_EQ(query(killed, "SELECT count(*) FROM products"), products + 20);
  EXPECT_EQ(beside(killed), std::set<std::string>{});
}

// The safety copy was the main file alone, byte for byte: while another
// program had the file open with writes still in its log (or a crash had
// left a log), the copy named after the version SQLite reads held an older
// version without those writes. It is the database as SQLite reads it.
TEST_F(ProjectCopies, TheSafetyCopyHoldsWhatTheLogBesideTheFileHolds) {
  const std::string path = file("v60.mosk");
  make_project_file(path, 60);
  const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(path, private_file);
  db::Connection other = db::Connection::open(path);
  other.exec("PRAGMA wal_autocheckpoint = 0");
  other.exec(
      "INSERT INTO products (id, name, position, created_at, updated_at) VALUES ('late', 'Written last', 9, 't', 't');"
      "PRAGMA user_version = 61");
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);

  // The other program holds the file, so this open fails; its copy stays.
  EXPECT_EQ(err("file_open", {{"path", path}})["tag"], "Sqlite");
  const std::string copy = path + ".bak-v61";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(query(copy, "PRAGMA user_version"), 61);
  EXPECT_EQ(query(copy, "SELECT count(*) FROM products WHERE id = 'late'"), 1);
  EXPECT_EQ(db::Connection::open(copy).query_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(copy, "PRAGMA application_id"), db::kProjectFileTag);
  // Open to whom the file is open, as the byte copy was.
  EXPECT_EQ(fs::status(copy).permissions(), private_file);
}

// On a full disk the copy failed ("Input/output error", for ENOSPC) and the
// migration went on without it, to stop part-way on the same full disk: the
// file was left half-migrated with no copy of it as it was. The open now
// stops before it changes the file, with the system's error; once there is
// room it goes through. Other failures of the copy still let it go on.
TEST_F(ProjectCopies, AFullDiskStopsTheMigrationBeforeItChangesTheFile) {
  std::string why;
  auto disk = SmallDisk::mount(8u << 20, why);
  if (!disk) GTEST_SKIP() << why;
  const std::string path = disk->file("v60.mosk");
  make_project_file(path, 60);
  {
    db::Connection c = db::Connection::open(path);
    c.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO products (id, name, position, created_at, updated_at) "
        "SELECT 'p' || i, hex(zeroblob(2000)), i, 't', 't' FROM n");
  }
  const std::string before = read_bytes(path);
  ASSERT_GT(before.size(), 800'000u);
  ASSERT_EQ(beside(path), std::set<std::string>{});
  disk->fill(64u << 10);

  EXPECT_EQ(err("file_open", {{"path", path}}), app_error("Io", "io error: No space left on device (os error 28)"));
  EXPECT_TRUE(read_bytes(path) == before);
  EXPECT_EQ(query(path, "PRAGMA user_version"), 60);
  EXPECT_EQ(beside(path), std::set<std::string>{});
  EXPECT_TRUE(ok("file_current_path").is_null());

  disk->release();
  EXPECT_EQ(ok("file_open", {{"path", path}})["fileSchemaVersion"], 84);
  EXPECT_FALSE(fs::exists(path + ".bak-v60"));
}

TEST_F(ProjectCopies, AnyOtherFailureOfTheSafetyCopyLetsTheOpenGoOn) {
  const std::string path = file("v60.mosk");
  make_project_file(path, 60);
  // A folder at the copy's name: the copy cannot be put there.
  const std::string copy = path + ".bak-v60";
  fs::create_directory(copy);
  fs::create_directory(copy + "/kept");
  EXPECT_EQ(ok("file_open", {{"path", path}})["fileSchemaVersion"], 84);
  EXPECT_TRUE(fs::is_directory(copy + "/kept"));
  ok("file_close");
  EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
}

}  // namespace project_files_project_copies_test
}  // namespace mosk::testing
