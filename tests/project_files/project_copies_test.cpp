// Copies of a project file: one taken while the program was writing the
// file (a backup tool, a sync client, cp), and the safety copy the program
// makes itself before it migrates a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/project_conn.h"
#include "project_files/project_files.h"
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

  // The bytes of a closed file, and what a burst of writes (40 large
  // products, unless told) made of it: the log the burst left beside the
  // file, which the file itself does not hold yet, and the file once the log
  // was written back.
  struct Burst {
    std::string before, log, after;
  };
  Burst burst(const std::string& path, const std::function<void(db::Connection&)>& change = {}) {
    Burst b;
    b.before = read_bytes(path);
    db::Connection writer = db::Connection::open(path);
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    if (change) change(writer);
    else add_large_products(writer, 40, "big-");
    b.log = read_bytes(path + "-wal");
    EXPECT_TRUE(read_bytes(path) == b.before);
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    b.after = read_bytes(path);
    return b;
  }

  // Puts `bytes` at `path` with `log` beside it (none: no log).
  static void place(const std::string& path, const std::string& bytes, const std::optional<std::string>& log) {
    fs::remove(path + "-wal");
    write_bytes(path, bytes);
    if (log) write_bytes(path + "-wal", *log);
  }
};

// Page `n` (from 1) of a file's bytes.
std::string page(const std::string& bytes, size_t n) { return bytes.substr((n - 1) * kPageSize, kPageSize); }

std::string incomplete(const std::string& path, const std::string& why) {
  return "sqlite error: file is incomplete: " + path + " (" + why + ")";
}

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

// A sequential copier reads the first page first, and the checkpoint grows
// the file before it writes: a copy taken while it wrote holds the first
// page from before it (counting the pages of then) and the later pages
// from after it. SQLite opened such a copy without a word, and the first
// listing found nothing or a malformed database. A file that holds more
// pages than its header counts is refused, naming it, unless its pages fit
// together as they stand, or with the log beside it.
TEST_F(ProjectCopies, ACopyWhoseFirstPageIsOlderThanTheRestIsRefusedNamingIt) {
  const std::string source = whole_project("source.mosk");
  const int64_t products = query(source, "SELECT count(*) FROM products");
  const Burst b = burst(source);
  const size_t before_pages = b.before.size() / kPageSize, after_pages = b.after.size() / kPageSize;
  ASSERT_GT(after_pages, before_pages);
  const std::string torn = page(b.before, 1) + b.after.substr(kPageSize);

  const std::string older = file("older.mosk");
  make_project_file(older, 60);
  const Burst o = burst(older);
  const std::string older_torn = page(o.before, 1) + o.after.substr(kPageSize);

  const std::string not_fitting = "its header gives " + std::to_string(before_pages) + " pages, the file holds " +
                                  std::to_string(after_pages) + " and they do not fit together";
  struct Case {
    const char* what;
    std::string name, bytes;
    std::optional<std::string> log;
    std::string refusal;  // none: opens with `opened` products
    int64_t opened = 0;
  };
  const Case cases[] = {
      {"torn, alone", "torn.mosk", torn, std::nullopt, not_fitting},
      {"torn, an older file", "older-torn.mosk", older_torn, std::nullopt,
       "its header gives " + std::to_string(o.before.size() / kPageSize) + " pages, the file holds " +
           std::to_string(o.after.size() / kPageSize) + " and they do not fit together"},
      {"torn, with the log of the burst beside it", "torn-logged.mosk", torn, b.log, "", products + 40},
      {"torn, with that log but for its commit", "torn-uncommitted.mosk", torn,
       b.log.substr(0, b.log.size() - (24 + kPageSize)), not_fitting},
      {"the file before the burst, with pages of zeros after it", "zeros.mosk",
       b.before + std::string(after_pages * kPageSize - b.before.size(), '\0'), std::nullopt, "", products},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file(c.name);
    place(path, c.bytes, c.log);
    if (c.refusal.empty()) {
      ok("file_open", {{"path", path}});
      EXPECT_EQ(open_products(), c.opened);
      ok("file_close");
      EXPECT_EQ(db::Connection::open(path).query_text("PRAGMA integrity_check"), "ok");
      continue;
    }
    EXPECT_EQ(err("file_open", {{"path", path}}), app_error("Sqlite", incomplete(path, c.refusal)));
    EXPECT_TRUE(read_bytes(path) == c.bytes);
    // No safety copy, and the log (if any) as it was. SQLite's index of the
    // log ("-shm"), which it makes afresh whenever it reads the log first,
    // may be left where the log was read.
    std::set<std::string> left = beside(path);
    left.erase(c.name + "-shm");
    EXPECT_EQ(left, c.log ? std::set<std::string>{c.name + "-wal"} : std::set<std::string>{});
    if (c.log) {
      EXPECT_TRUE(read_bytes(path + "-wal") == *c.log);
    }
    EXPECT_TRUE(ok("file_current_path").is_null());
    ok("file_close");
  }
}

// A file cut short with a log beside it was opened whenever the log was
// there, also when the log could not make it whole: it opened "ok" and the
// first listing failed, or the open failed without naming the file. The log
// makes it whole only when it holds every page the file lacks, in frames
// SQLite accepts (the log's header and checksums sound, its salt on every
// frame, a commit after them).
TEST_F(ProjectCopies, ACutFileOpensOnlyWhenItsLogHoldsEveryPageItLacks) {
  const std::string source = whole_project("source.mosk");
  {
    db::Connection c = db::Connection::open(source);
    add_large_products(c, 40, "old-");
  }
  const int64_t products = query(source, "SELECT count(*) FROM products");
  // The last products written change: their pages, at the end of the file,
  // are in the log, and the pages before them are not.
  const Burst b = burst(source, [](db::Connection& c) {
    c.execute("UPDATE products SET spec_json = ?1 WHERE id LIKE 'old-3_'",
              "{\"note\":\"" + std::string(40'000, 'y') + "\"}");
  });
  const size_t before_pages = b.before.size() / kPageSize, after_pages = b.after.size() / kPageSize;
  // The log holds what the burst changed: the new pages, and those of the
  // file before it that the written-back file holds changed.
  std::vector<bool> in_log(after_pages + 1, true);
  size_t highest_lacking = 0;
  for (size_t n = 1; n <= before_pages; ++n) {
    in_log[n] = page(b.before, n) != page(b.after, n);
    if (!in_log[n]) highest_lacking = n;
  }
  ASSERT_GT(highest_lacking, 2u);
  ASSERT_LT(highest_lacking, before_pages);
  const auto lacking = [&](size_t held) {
    return "its log gives " + std::to_string(after_pages) + " pages, the file holds " + std::to_string(held) +
           " and the log lacks " + std::to_string(std::count(in_log.begin() + held + 1, in_log.end(), false)) +
           " of the others";
  };

  constexpr size_t kFrame = 24 + kPageSize;
  ASSERT_EQ((b.log.size() - 32) % kFrame, 0u);
  std::string uncommitted = b.log.substr(0, b.log.size() - kFrame);  // its commit frame gone
  std::string bad_checksum = b.log;
  bad_checksum[32 + 24 + 100] ^= 1;  // a byte of the first frame's page
  std::string bad_salt = b.log;
  bad_salt[16] ^= 1;

  const std::string cut_header =
      "its header gives " + std::to_string(before_pages) + " pages, the file holds " + std::to_string(highest_lacking);
  struct Case {
    const char* what;
    size_t held;
    std::string log;
    std::string refusal;  // none: opens whole
  };
  const Case cases[] = {
      {"cut above the highest page the log lacks", highest_lacking, b.log, ""},
      {"cut below it", highest_lacking - 1, b.log, lacking(highest_lacking - 1)},
      {"cut to half of it", highest_lacking / 2, b.log, lacking(highest_lacking / 2)},
      {"cut to its first page", 1, b.log, lacking(1)},
      {"the log's commit missing", highest_lacking, uncommitted, cut_header},
      {"a frame's checksum broken", highest_lacking, bad_checksum, cut_header},
      {"the log's salt changed", highest_lacking, bad_salt, cut_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("cut.mosk");
    const std::string bytes = b.before.substr(0, c.held * kPageSize);
    place(path, bytes, c.log);
    if (c.refusal.empty()) {
      ok("file_open", {{"path", path}});
      EXPECT_EQ(open_products(), products);
      ok("file_close");
      EXPECT_EQ(db::Connection::open(path).query_text("PRAGMA integrity_check"), "ok");
      continue;
    }
    EXPECT_EQ(err("file_open", {{"path", path}}), app_error("Sqlite", incomplete(path, c.refusal)));
    EXPECT_TRUE(read_bytes(path) == bytes);
    EXPECT_TRUE(read_bytes(path + "-wal") == c.log);
    EXPECT_EQ(beside(path), std::set<std::string>{"cut.mosk-wal"});
    EXPECT_TRUE(ok("file_current_path").is_null());
    ok("file_close");
  }
}

// Frames left in the log from before it started again (after everything in
// it had been written back) carry the old salt: SQLite reads none of them,
// and the pages they hold do not make a cut file whole.
TEST_F(ProjectCopies, FramesOfALogThatStartedAgainDoNotCount) {
  const std::string source = whole_project("source.mosk");
  const size_t before_pages = read_bytes(source).size() / kPageSize;
  const std::string path = file("restarted.mosk");
  std::string bytes, log;
  {
    db::Connection writer = db::Connection::open(source);
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    add_large_products(writer, 40, "big-");
    writer.exec("PRAGMA wal_checkpoint(PASSIVE)");
    writer.exec("UPDATE project SET name = 'Renamed'");
    bytes = read_bytes(source).substr(0, before_pages * kPageSize);
    log = read_bytes(source + "-wal");
  }
  ASSERT_GT(log.size(), 32 + 40 * (24 + kPageSize));  // the burst's frames are still there
  place(path, bytes, log);
  const Json refused = err("file_open", {{"path", path}});
  EXPECT_EQ(refused["tag"], "Sqlite");
  EXPECT_EQ(refused["message"].get<std::string>().rfind(
                "sqlite error: file is incomplete: " + path + " (its log gives ", 0),
            0u)
      << refused.dump();
  EXPECT_TRUE(read_bytes(path) == bytes);
  EXPECT_TRUE(read_bytes(path + "-wal") == log);
}

// Pages overwritten inside a file of the right length: SQLite's own finding
// refused the open without a word of which file it was.
TEST_F(ProjectCopies, ADamagedFileIsRefusedNamingIt) {
  const std::string path = whole_project("damaged.mosk");
  std::string bytes = read_bytes(path);
  std::fill(bytes.begin() + kPageSize, bytes.begin() + 6 * kPageSize, char(0xA5));  // pages 2 to 6
  write_bytes(path, bytes);
  EXPECT_EQ(err("file_open", {{"path", path}}),
            app_error("Sqlite", "sqlite error: file is damaged: " + path + " (database disk image is malformed)"));
  EXPECT_TRUE(ok("file_current_path").is_null());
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

// A kill while the safety copy was written left "<file>.bak-v<N>.tmp-<pid>-<n>"
// (up to the project's size) beside the file, until that same file was
// opened again. Start-up (in the folders of the recent projects), and a new
// file, an open or a save-as in the folder, now remove those of processes
// that are gone, as they remove the staged files of a save-as, and nothing
// else.
TEST_F(ProjectCopies, SafetyCopiesOfKilledRunsAreRemovedFromTheirFolder) {
  const fs::path work = root() / "work", elsewhere = root() / "elsewhere";
  fs::create_directories(work);
  fs::create_directories(elsewhere);
  const std::string house = (work / "house.mosk").string(), other = (work / "other.mosk").string();
  const std::string away = (elsewhere / "away.mosk").string();
  for (const std::string& path : {house, other, away}) {
    ok("file_new", {{"path", path}, {"name", "P"}});
    ok("file_close");
  }
  const std::string gone = "2147483646";
  const std::set<std::string> stale = {"house.mosk.bak-v60.tmp-" + gone + "-0",
                                       "house.mosk.bak-v60.tmp-" + gone + "-0-journal",
                                       "Other.MOSK.bak-v7.tmp-" + gone + "-12"};
  const std::set<std::string> kept = {"house.mosk.bak-v12",        "house.mosk.tmp-abc-1",
                                      "house.mosk.bak-v3.tmp-1-7",  // process 1 runs
                                      "notes.txt.bak-v3.tmp-" + gone + "-1", "house.mosk.bak-vx.tmp-" + gone + "-1"};

  struct Trigger {
    const char* what;
    std::function<void()> run;
  };
  const Trigger triggers[] = {
      {"start-up", [&] { project_files::remove_stale_copies_beside_recent(shell().config_dir()); }},
      {"a new file in the folder",
       [&] {
         ok("file_new", {{"path", (work / "new.mosk").string()}, {"name", "N"}});
         ok("file_close");
       }},
      {"opening another project in the folder",
       [&] {
         ok("file_open", {{"path", other}});
         ok("file_close");
       }},
      {"saving a project of another folder into it",
       [&] {
         ok("file_save_as", {{"newPath", (work / "saved.mosk").string()}});
         ok("file_close");
       }},
  };
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.what);
    if (std::string_view(t.what).starts_with("saving")) ok("file_open", {{"path", away}});
    for (const auto& names : {stale, kept})
      for (const std::string& name : names) write_bytes((work / name).string(), "x");
    t.run();
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(work)) {
      const std::string name = e.path().filename().string();
      if (stale.count(name) || kept.count(name)) left.insert(name);
    }
    EXPECT_EQ(left, kept);
  }
}

}  // namespace project_files_project_copies_test
}  // namespace mosk::testing
