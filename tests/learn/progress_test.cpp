/*
 * Tests the commands that list, set, unlock and reset lesson progress, and checks what they leave
 * in learn.db. Commands go through the harness, while the fixture also opens the database itself
 * to plant odd rows or triggers that no command would create. Times come from the harness clock,
 * which moves only when a test advances or sets it, so expected times are exact sums on kStart.
 * Tests that open the database directly to change it first run a command, because the commands
 * create the table.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "support/harness.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;
using Rows = std::map<std::string, Json>;

class LearnProgressTest : public HarnessTest {
 protected:
  fs::path learn_db() const { return config_dir() / "learn.db"; }
  // Opens a new connection on each call, separate from the one the commands use, so what it sees
  // or changes has gone through the file.
  db::Connection store() { return db::Connection::open(learn_db().string()); }

  // The list as {lesson_id: [status, seen_at]}, whatever order it came in.
  Rows by_id() {
    Rows out;
    // The inner braces build a two-element JSON array. Assigning by key means a repeated lesson_id
    // would leave just its last row, so this does not detect duplicates.
    for (const auto& row : ok("learn_progress_list")) out[row["lesson_id"].get<std::string>()] = {row["status"], row["seen_at"]};
    return out;
  }
  void set(const std::string& id, const std::string& status) {
    EXPECT_EQ(ok("learn_progress_set", {{"lessonId", id}, {"status", status}}), nullptr);
  }
};

// 2025-01-01T00:00:00Z, the harness clock's start.
constexpr int64_t kStart = 1'735'689'600;

TEST_F(LearnProgressTest, FirstListCreatesTheFolderAndAPrivateFile) {
  // With the whole folder gone, a mere list must create folder, file and table and still answer an
  // empty array.
  fs::remove_all(config_dir());
  EXPECT_EQ(ok("learn_progress_list"), Json::array());
  ASSERT_TRUE(fs::exists(learn_db()));
  struct stat st {};
  ASSERT_EQ(::stat(learn_db().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 lets the owner alone read
  // and write.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(store().table_exists("learn_progress"));
}

TEST_F(LearnProgressTest, SetStoresReplacesAndResetDeletes) {
  set("add-room", "done");
  set("tip.pins", "Reset");  // only the exact word deletes
  set("tip.blank", "");
  EXPECT_EQ(by_id(), (Rows{{"add-room", {"done", kStart}}, {"tip.pins", {"Reset", kStart}}, {"tip.blank", {"", kStart}}}));

  // 61.5 seconds pass but times are stored in whole seconds, rounded down, so the next write gets
  // kStart + 61. The half second stays on the clock: one more second makes 62.5, stored as 62.
  clock().advance_ms(61'500);
  set("tip.pins", "reset");
  set("never-there", "reset");
  ok("learn_force_unlock_all", {{"lessonIds", {"add-room"}}});
  EXPECT_EQ(by_id(), (Rows{{"add-room", {"force_unlocked", kStart + 61}}, {"tip.blank", {"", kStart}}}));

  clock().advance_ms(1'000);
  set("add-room", "done");
  EXPECT_EQ(by_id()["add-room"], (Json{"done", kStart + 62}));
}

TEST_F(LearnProgressTest, ListAnswersRowsInTheirShape) {
  set("add-room", "done");
  // Comparing the dumped text instead of the parsed value also fixes the member order and shows
  // seen_at as an integer.
  EXPECT_EQ(ok("learn_progress_list").dump(), R"([{"lesson_id":"add-room","status":"done","seen_at":1735689600}])");
}

TEST_F(LearnProgressTest, ForceUnlockGivesEveryRowOneTime) {
  set("b", "done");
  clock().advance_ms(5'000);
  // b already has a row at kStart; the unlock replaces its status and its time, so all three end
  // up alike.
  EXPECT_EQ(ok("learn_force_unlock_all", {{"lessonIds", {"a", "b", "c"}}}), nullptr);
  EXPECT_EQ(by_id(), (Rows{{"a", {"force_unlocked", kStart + 5}},
                           {"b", {"force_unlocked", kStart + 5}},
                           {"c", {"force_unlocked", kStart + 5}}}));
}

TEST_F(LearnProgressTest, EmptyUnlockCreatesTheStoreAndChangesNothing) {
  // An empty list is valid input: it succeeds and still creates the database file.
  EXPECT_EQ(ok("learn_force_unlock_all", {{"lessonIds", Json::array()}}), nullptr);
  EXPECT_TRUE(fs::exists(learn_db()));
  EXPECT_EQ(ok("learn_progress_list"), Json::array());
}

TEST_F(LearnProgressTest, TimesBefore1970AreZero) {
  // Half a second before the epoch is -0.5, which rounding down would make -1; the stored time
  // must be 0.
  clock().set("1969-12-31T23:59:59.5Z");
  set("a", "done");
  EXPECT_EQ(by_id()["a"], (Json{"done", 0}));
}

TEST_F(LearnProgressTest, RowsWrittenByOtherMeansAreListedOnlyWhenReadable) {
  ok("learn_progress_list");
  // Of the eight rows, three are readable. Times that are text or real, an id that is NULL or a
  // blob, and a blob status each hide their row without failing the list. The last insert names
  // only lesson_id, so the table's own defaults, locked and a null time, show.
  store().exec(
      "INSERT INTO learn_progress VALUES ('null-time', 'done', NULL), ('text-time', 'done', 'yesterday'),"
      " ('real-time', 'done', 1.5), (NULL, 'done', 1), (x'41', 'done', 1), ('blob-status', x'00', 1), ('fine', 'upgraded', 9);"
      "INSERT INTO learn_progress (lesson_id) VALUES ('default');");
  EXPECT_EQ(by_id(), (Rows{{"null-time", {"done", nullptr}}, {"fine", {"upgraded", 9}}, {"default", {"locked", nullptr}}}));
}

TEST_F(LearnProgressTest, ResetClearsEverythingAndSaysSo) {
  for (int round = 0; round < 2; ++round) {  // the second on an empty table
    if (round == 0) ok("learn_force_unlock_all", {{"lessonIds", {"a", "b"}}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ok("learn_reset_progress"), nullptr);
    // The message is expected in both rounds, so it does not depend on a row having been deleted.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[learn_reset_progress] all progress cleared\n"),
              std::string::npos);
    EXPECT_EQ(ok("learn_progress_list"), Json::array());
  }
}

TEST_F(LearnProgressTest, StoreFailuresArriveAsBareTexts) {
  ok("learn_progress_list");
  // The triggers make SQLite refuse chosen writes. The delete trigger fires per row, so "keep"
  // must be stored before a reset can be refused.
  store().exec(
      "CREATE TRIGGER no_b BEFORE INSERT ON learn_progress WHEN NEW.lesson_id = 'b' BEGIN SELECT RAISE(ABORT, 'b refused'); END;"
      "CREATE TRIGGER no_delete BEFORE DELETE ON learn_progress BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  set("keep", "done");
  EXPECT_EQ(err("learn_progress_set", {{"lessonId", "b"}, {"status", "done"}}), "upsert: b refused");
  EXPECT_EQ(err("learn_progress_set", {{"lessonId", "keep"}, {"status", "reset"}}), "delete: kept");
  EXPECT_EQ(err("learn_reset_progress"), "reset: kept");
  // One call is one change: the identifier before the refused one is not
  // left half-written.
  EXPECT_EQ(err("learn_force_unlock_all", {{"lessonIds", {"a", "b", "c"}}}), "force unlock b: b refused");
  // The row for a was accepted before b failed, yet it is gone: the whole unlock is rolled back,
  // and keep retains its old status.
  EXPECT_EQ(by_id(), (Rows{{"keep", {"done", kStart}}}));
}

TEST_F(LearnProgressTest, AFileThatIsNotADatabaseIsReportedAndKept) {
  // The file must not be empty, because SQLite takes an empty file for a new database and would
  // simply fill it.
  const std::string junk(4096, 'x');
  write_file_bytes(learn_db(), junk);
  for (const char* cmd : {"learn_progress_list", "learn_reset_progress"})
    EXPECT_EQ(err(cmd), "create learn_progress table: file is not a database") << cmd;
  // Neither command may repair or replace the file, so its bytes must be unchanged, even after a
  // reset.
  EXPECT_EQ(read_file_bytes(learn_db()), junk);
}

TEST_F(LearnProgressTest, BadArgumentsLeaveTheStoreUntouched) {
  const std::vector<Json> cases = {
      Json::object(),
      {{"lessonId", "a"}},
      {{"lessonId", 5}, {"status", "done"}},
      {{"lessonId", "a"}, {"status", nullptr}},
  };
  for (const auto& args : cases) EXPECT_FALSE(call("learn_progress_set", args).ok) << args.dump();
  // One wrong element refuses the whole list, including the valid "a" before it.
  EXPECT_FALSE(call("learn_force_unlock_all", {{"lessonIds", {"a", 1}}}).ok);
  EXPECT_FALSE(call("learn_force_unlock_all").ok);
  // The file was never created, so arguments are checked before the store is opened.
  EXPECT_FALSE(fs::exists(learn_db()));
}

TEST_F(LearnProgressTest, ConcurrentSetsAllLand) {
  // Each thread writes its own id, so eight rows mean no write was lost. No command runs
  // beforehand, so the threads also compete to create the file and table.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([this, i] { EXPECT_TRUE(call("learn_progress_set", {{"lessonId", "tip." + std::to_string(i)}, {"status", "done"}}).ok); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok("learn_progress_list").size(), 8u);
}

TEST_F(LearnProgressTest, FreshStartBacksUpAndClearsTheSameFile) {
  set("add-room", "done");
  ok("fresh_start_begin", {{"localStorage", Json::object()}});
  EXPECT_EQ(ok("learn_progress_list"), Json::array());
  ok("fresh_start_restore");
  // The restored row has its original time, so it came back from the backup and was not written
  // anew.
  EXPECT_EQ(by_id(), (Rows{{"add-room", {"done", kStart}}}));
}

}  // namespace
}  // namespace mosk::testing
