/*
 * Checks how the user's files are set aside for a fresh start and brought back. Beginning saves
 * settings.json, recent.json, learn.db and the interface's local storage in one backup file, reads
 * that file back, and then resets settings, recent list and learning progress in that order.
 * Restoring writes the saved files back in the same order and answers with the local storage;
 * deleting the backup is refused while a fresh start is active. The state lives in the
 * configuration folder: a mark in settings.json says whether it is active, and the backup file
 * whether there is something to restore. Tests go through the commands, or call the routines
 * directly where they need a fixed time or a hook.
 */
#include "fresh_start/fresh_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/app_fixture.h"
#include "app/handler_tables.h"
#include "dispatch/command_table.h"
#include "db/sqlite.h"
#include "json/record.h"
#include "support/planted_files.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::app {
namespace fresh_start_fresh_start_test {

namespace fs = std::filesystem;
using fresh_start::Failure;
using testing::Answer;

const std::string kAlready = "Mosk is already started as a new user. Restore your settings first.";
const std::string kRestoreFirst = "Restore your settings before deleting the backup.";
// "Nothing" means the user's own files: the backup that failed the comparison stays on disk.
const std::string kNotSame = "the backup did not read back the same, so nothing was changed";
const std::string kUnreadable = "settings.json cannot be read, so nothing was changed";

// A settings file as someone's editor left it: unsorted, CRLF, tabs.
const std::string kSettings =
    "{\r\n\t\"theme\": \"dark\",\"show_tips\": true, \"tool_order\": [\"wall\",\"door\"],\r\n"
    "\t\"auto_cutout\": false, \"onboarding_welcome_seen\": true, \"telemetry_consent\": \"yes\",\r\n"
    "\t\"note\": \"r\\u00e9sum\\u00e9 \xe2\x82\xac\", \"telemetry_internal\": false, \"n\": 1.0}\r\n";
const std::string kRecent = "{\n  \"entries\": [\n    {\"path\": \"/home/u/Hus.mosk\"}\n  ]\n}";

class FreshStartTest : public testing::AppFixture {
 protected:
  fs::path settings() const { return config_dir_ / "settings.json"; }
  fs::path recent() const { return config_dir_ / "recent.json"; }
  fs::path learn() const { return config_dir_ / "learn.db"; }
  fs::path backup() const { return config_dir_ / "fresh-start-backup.json"; }
  fresh_start::Paths paths() const { return fresh_start::paths(config_dir_); }

  // A learning-progress store with a few rows; gives its bytes.
  std::string make_learn_db(bool with_table = true) {
    {
      // The scope closes the connection before the bytes are read, so that the file is complete
      // and no longer in use. The file must not already hold these tables, or creating them would
      // fail.
      auto c = db::Connection::open(learn().string());
      if (with_table) {
        c.exec("CREATE TABLE learn_progress (lesson TEXT PRIMARY KEY, done_at INTEGER NOT NULL);"
               "INSERT INTO learn_progress VALUES ('walls', 1), ('doors', 2), ('print', 3);");
      } else {
        // A valid database without the progress table, for the case where clearing fails on an
        // otherwise good file.
        c.exec("CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (1);");
      }
    }
    return read_file_bytes(learn());
  }

  // The connection is a temporary that closes with this statement, so it does not hold the file
  // when a later restore replaces it.
  int64_t learn_rows() { return db::Connection::open(learn().string()).query_int("SELECT count(*) FROM learn_progress"); }

  // Comparing the whole set of names also catches leftovers, such as a temporary file or a
  // database journal.
  std::set<std::string> config_files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(config_dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // The default is an empty map, which is a valid argument. A call without the argument has to go
  // through call() directly.
  Answer begin(Json local_storage = Json::object()) {
    return call("fresh_start_begin", {{"localStorage", std::move(local_storage)}});
  }
  Json status() {
    auto a = call("fresh_start_status");
    EXPECT_TRUE(a.ok);
    return a.value;
  }
  // A failed answer carries its message in the same value that holds the result of a successful
  // one.
  void expect_failure(const Answer& a, const std::string& text) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, text);
  }
};

// The time is passed as Json so that null can stand for a backup that is absent or cannot be read.
Json status_of(bool exists, bool active, Json created_at) {
  return Json{{"backup_exists", exists}, {"active", active}, {"created_at", std::move(created_at)}};
}

TEST_F(FreshStartTest, BeginRestoreDeleteThroughEveryState) {
  write_file_bytes(settings(), kSettings);
  write_file_bytes(recent(), kRecent);
  const std::string learn_bytes = make_learn_db();
  // The last key is not ASCII and its value is empty: both must come back as given, not dropped or
  // changed.
  const Json storage = {{"zeta", "1"}, {"alpha", "{\"open\":true}"}, {"\xc3\xa6", ""}};

  // normal
  EXPECT_EQ(status(), status_of(false, false, nullptr));
  expect_failure(call("fresh_start_restore"), "read backup: No such file or directory");
  // With no backup there is nothing to delete, and that counts as success.
  EXPECT_EQ(call("fresh_start_delete_backup").value, nullptr);

  // normal -> fresh start
  auto began = begin(storage);
  ASSERT_TRUE(began.ok) << began.value.dump();
  EXPECT_EQ(began.value, nullptr);
  Json s = status();
  EXPECT_EQ(s["backup_exists"], true);
  EXPECT_EQ(s["active"], true);
  ASSERT_TRUE(s["created_at"].is_number_integer());
  // A lower bound in milliseconds: a time given in seconds would be about a thousand times too
  // small and fail here.
  EXPECT_GT(s["created_at"].get<int64_t>(), int64_t{1'700'000'000'000});

  // The reset rewrites the file with sorted keys and two-space indentation. It drops show_tips,
  // tool_order, onboarding_welcome_seen and telemetry_consent, keeps the other settings, turns
  // telemetry_internal from false to true and adds the active mark. The escaped letters come out
  // as UTF-8, and 1.0 keeps its decimal.
  EXPECT_EQ(read_file_bytes(settings()),
            "{\n  \"auto_cutout\": false,\n  \"fresh_start_active\": true,\n  \"n\": 1.0,\n"
            "  \"note\": \"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac\",\n  \"telemetry_internal\": true,\n"
            "  \"theme\": \"dark\"\n}");
  EXPECT_EQ(read_file_bytes(recent()), fresh_start::kEmptyRecent);
  // The line above compares the file with this same constant, so the length is checked separately
  // to notice a change in the constant.
  EXPECT_EQ(fresh_start::kEmptyRecent.size(), 19u);
  // The table is emptied, not dropped: the count would fail without it.
  EXPECT_EQ(learn_rows(), 0);
  EXPECT_EQ(config_files(), (std::set<std::string>{"settings.json", "recent.json", "learn.db",
                                                   "fresh-start-backup.json"}));

  // fresh start: begin and delete refused, the backup kept as it was
  const std::string first_backup = read_file_bytes(backup());
  // A second begin would save the files already reset over the user's real ones, so it has to be
  // refused before the backup is touched.
  expect_failure(begin(), kAlready);
  expect_failure(call("fresh_start_delete_backup"), kRestoreFirst);
  EXPECT_EQ(read_file_bytes(backup()), first_backup);

  // fresh start -> restored: every file byte for byte, the storage as given
  auto restored = call("fresh_start_restore");
  ASSERT_TRUE(restored.ok) << restored.value.dump();
  EXPECT_EQ(restored.value, (Json{{"alpha", "{\"open\":true}"}, {"zeta", "1"}, {"\xc3\xa6", ""}}));
  EXPECT_EQ(read_file_bytes(settings()), kSettings);
  EXPECT_EQ(read_file_bytes(recent()), kRecent);
  EXPECT_EQ(read_file_bytes(learn()), learn_bytes);
  // Restoring keeps the backup and its time. The fresh start is no longer active because the
  // original settings, now back, have no mark.
  EXPECT_EQ(status(), status_of(true, false, s["created_at"]));

  // restored: restore writes the saved files again over changed ones
  write_file_bytes(recent(), "changed since");
  EXPECT_TRUE(call("fresh_start_restore").ok);
  EXPECT_EQ(read_file_bytes(recent()), kRecent);

  // restored -> fresh start -> restored again, over the old backup
  ASSERT_TRUE(begin(Json::object()).ok);
  // A new begin is allowed once restored, and it replaces the old backup, here with an empty local
  // storage.
  EXPECT_NE(read_file_bytes(backup()), first_backup);
  EXPECT_EQ(call("fresh_start_restore").value, Json::object());
  EXPECT_EQ(read_file_bytes(settings()), kSettings);
  EXPECT_EQ(read_file_bytes(learn()), learn_bytes);

  // restored -> normal
  EXPECT_EQ(call("fresh_start_delete_backup").value, nullptr);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(status(), status_of(false, false, nullptr));
  EXPECT_EQ(read_file_bytes(settings()), kSettings);
}

TEST_F(FreshStartTest, BackupFileLayout) {
  write_file_bytes(settings(), "{\"a\":1}");
  // The time is passed in instead of taken from the clock, so the whole file can be compared byte
  // for byte.
  fresh_start::begin(paths(), {{"b", "2"}, {"a", "line\nbreak"}}, 1'700'000'000'123);
  // The seven bytes of settings.json become twelve Base64 characters, padding included, and a file
  // that did not exist is saved as null. Local storage is written in key order, so "a" comes first
  // although "b" was given first.
  EXPECT_EQ(read_file_bytes(backup()),
            "{\n"
            "  \"format\": \"mosk-fresh-start-backup\",\n"
            "  \"version\": 1,\n"
            "  \"created_at\": 1700000000123,\n"
            "  \"files\": {\n"
            "    \"settings_json\": \"eyJhIjoxfQ==\",\n"
            "    \"recent_json\": null,\n"
            "    \"learn_db\": null\n"
            "  },\n"
            "  \"local_storage\": {\n"
            "    \"a\": \"line\\nbreak\",\n"
            "    \"b\": \"2\"\n"
            "  }\n"
            "}");
  // Only settings.json existed: nothing else is created.
  EXPECT_EQ(config_files(), (std::set<std::string>{"settings.json", "fresh-start-backup.json"}));
  EXPECT_EQ(read_file_bytes(settings()), "{\n  \"a\": 1,\n  \"fresh_start_active\": true,\n  \"telemetry_internal\": true\n}");
}

TEST_F(FreshStartTest, WithoutSettingsTheRestoreRemovesTheNewSettings) {
  ASSERT_TRUE(begin({{"k", "v"}}).ok);
  EXPECT_EQ(read_file_bytes(settings()), "{\n  \"fresh_start_active\": true,\n  \"telemetry_internal\": true\n}");
  // A missing file is recorded as absent, not as empty. The restore relies on this difference: it
  // removes whatever now stands where nothing was saved.
  EXPECT_EQ(fresh_start::read_backup(backup()).files, fresh_start::BackupFiles{});
  write_file_bytes(recent(), kRecent);  // made since: the backup saved none
  EXPECT_EQ(call("fresh_start_restore").value, (Json{{"k", "v"}}));
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_FALSE(fs::exists(recent()));
  // A missing settings file counts as not active.
  EXPECT_EQ(status()["active"], false);
}

TEST_F(FreshStartTest, SettingsThatCannotBeReadChangeNothing) {
  // In turn: no JSON, JSON that is an array or a text and not an object, a byte that is not UTF-8,
  // a trailing comma, an empty file, and an object behind a byte order mark.
  const std::string cases[] = {"not json", "[1,2]", "\"text\"", "{\"a\":\"\xff\"}", "{\"a\":1,}", "", "\xef\xbb\xbf{}"};
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    write_file_bytes(settings(), bytes);
    expect_failure(begin(), kUnreadable);
    // The settings are checked before the backup is written, so there is no backup file either.
    EXPECT_EQ(config_files(), std::set<std::string>{"settings.json"});
    // The status still answers on such a file and reports it as not active.
    EXPECT_EQ(status(), status_of(false, false, nullptr));
  }
}

TEST_F(FreshStartTest, OnlyTheBooleanTrueMarksAFreshStart) {
  // The text "true" must not count as the mark. If it did, begin would be refused here as already
  // started.
  write_file_bytes(settings(), "{\"fresh_start_active\": \"true\"}");
  EXPECT_EQ(status()["active"], false);
  EXPECT_TRUE(begin().ok);
  EXPECT_EQ(status()["active"], true);
}

TEST_F(FreshStartTest, LocalStorageOfAnotherShapeIsRefusedBeforeAnyWork) {
  const std::string prefix = "invalid args `localStorage` for command `fresh_start_begin`: ";
  expect_failure(begin(Json{{"a", 1}}), prefix + "invalid type: integer `1`, expected a string");
  expect_failure(begin(Json::array()), prefix + "invalid type: sequence, expected a map");
  // An explicit null is passed on as the argument and does not bring in the default empty map. It
  // is refused as a wrong type, unlike the missing key below.
  expect_failure(begin(nullptr), prefix + "invalid type: null, expected a map");
  expect_failure(call("fresh_start_begin"),
                 prefix + "command fresh_start_begin missing required key localStorage");
  // The argument is checked first, so not even the settings file that begin would otherwise create
  // is there.
  EXPECT_TRUE(config_files().empty());
}

// Where begin stops and what it leaves behind.
TEST_F(FreshStartTest, BeginFailuresLeaveTheFilesTheyMust) {
  write_file_bytes(settings(), kSettings);
  write_file_bytes(recent(), kRecent);
  const std::string learn_bytes = make_learn_db();

  // The flags follow the order of begin's steps: a step can have happened only if those before it
  // did. With the backup written but settings.fresh-start.tmp blocked, for example, they read
  // true, false, false.
  struct Case {
    const char* what;
    fs::path obstruct;  // made a folder holding a file, so it cannot be read, written or replaced
    std::string failure;
    bool backup_written;
    bool settings_reset;
    bool recent_emptied;
  };
  const std::string dir = config_dir_.string();
  // Listed in the order begin reaches these paths. A path blocked later in the sequence leaves
  // more of the work done.
  const Case cases[] = {
      {"reading recent.json", recent(), "read " + dir + "/recent.json: Is a directory", false, false, false},
      {"writing the backup", config_dir_ / "fresh-start-backup.fresh-start.tmp",
       "write " + dir + "/fresh-start-backup.fresh-start.tmp: Is a directory", false, false, false},
      {"replacing the backup", backup(), "replace " + dir + "/fresh-start-backup.json: Is a directory", false, false,
       false},
      {"writing settings", config_dir_ / "settings.fresh-start.tmp",
       "write " + dir + "/settings.fresh-start.tmp: Is a directory", true, false, false},
      {"writing recent projects", config_dir_ / "recent.fresh-start.tmp",
       "write " + dir + "/recent.fresh-start.tmp: Is a directory", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path moved = root() / "moved";
    // Asked before the folder is made, as it would be true for any case afterwards. It holds for
    // recent.json; the temporary names and the backup do not exist at this point.
    const bool obstructs_a_file = fs::exists(c.obstruct);
    if (obstructs_a_file) fs::rename(c.obstruct, moved);
    fs::create_directories(c.obstruct / "inside");

    expect_failure(begin({{"k", "v"}}), c.failure);
    // Tests for a regular file, because in one case the backup's own path is the obstructing
    // folder and would count as existing.
    EXPECT_EQ(fs::is_regular_file(backup()), c.backup_written);
    EXPECT_EQ(status()["active"], c.settings_reset);
    if (!c.settings_reset) {
      EXPECT_EQ(read_file_bytes(settings()), kSettings);
    }
    // Learning progress is cleared after the other files, so none of these failures reaches it.
    EXPECT_EQ(learn_rows(), 3);
    // When recent.json itself is obstructed its path is a folder and has no bytes to compare; the
    // original is checked after it is moved back.
    if (!obstructs_a_file) {
      EXPECT_EQ(read_file_bytes(recent()), c.recent_emptied ? std::string(fresh_start::kEmptyRecent) : kRecent);
    }

    // The obstruction has to go before the restore, which writes through temporary names of its
    // own and would stop at the same place.
    fs::remove_all(c.obstruct);
    if (obstructs_a_file) fs::rename(moved, c.obstruct);
    if (c.backup_written) {
      // Whatever was reset, a restore brings it back.
      EXPECT_TRUE(call("fresh_start_restore").ok);
      EXPECT_TRUE(call("fresh_start_delete_backup").ok);
    }
    // Frees the backup's temporary name for the next case. Removing a name that does not exist is
    // not an error, so this suits the other cases too.
    fs::remove(config_dir_ / "fresh-start-backup.fresh-start.tmp");
    // Every round must end with the original files, since the next one starts from them.
    EXPECT_EQ(read_file_bytes(settings()), kSettings);
    EXPECT_EQ(read_file_bytes(recent()), kRecent);
    EXPECT_EQ(read_file_bytes(learn()), learn_bytes);
  }
}

// A link at a temporary name got the backup (settings, recent list, learning
// progress, the interface's storage) written into its target with the
// target's mode, and a FIFO held the thread that delivers calls in open().
// Each temporary file is made new, the user's alone.
TEST_F(FreshStartTest, TemporaryNamesAreNeverWrittenThrough) {
  using testing::Planted;
  // Two kinds of planted file at three names give six rounds. Each round writes its own starting
  // files and ends without a backup.
  for (Planted kind : {Planted::Link, Planted::Fifo}) {
    for (const char* temp : {"fresh-start-backup.fresh-start.tmp", "settings.fresh-start.tmp", "recent.fresh-start.tmp"}) {
      SCOPED_TRACE(std::string(testing::planted_name(kind)) + " at " + temp);
      write_file_bytes(settings(), kSettings);
      write_file_bytes(recent(), kRecent);
      {
        // The inner scopes end one planted object before the next is made at the same victim path.
        // Whether it is untouched has to be asked while the object still exists.
        testing::PlantedFile planted(kind, config_dir_ / temp, root() / "victim");
        EXPECT_TRUE(begin({{"token", "secret"}}).ok);
        EXPECT_TRUE(planted.untouched());
      }
      // These are the three files that begin wrote through a temporary name. learn.db is not among
      // them because this test creates none.
      for (const fs::path& file : {backup(), settings(), recent()}) {
        EXPECT_TRUE(testing::is_plain_file(file)) << file;
        EXPECT_EQ(testing::mode_bits(file), 0600u) << file;
      }
      EXPECT_EQ(status()["active"], true);
      {
        // The restore writes through the same names.
        testing::PlantedFile planted(kind, config_dir_ / "settings.fresh-start.tmp", root() / "victim");
        EXPECT_TRUE(call("fresh_start_restore").ok);
        EXPECT_TRUE(planted.untouched());
      }
      EXPECT_EQ(read_file_bytes(settings()), kSettings);
      EXPECT_EQ(read_file_bytes(recent()), kRecent);
      EXPECT_TRUE(call("fresh_start_delete_backup").ok);
      // No temporary name may remain, whether it was planted or made by the program.
      for (const auto& name : config_files()) EXPECT_EQ(name.find("fresh-start.tmp"), std::string::npos) << name;
    }
  }
}

TEST_F(FreshStartTest, AnEarlierBackupSurvivesAFailedWrite) {
  write_file_bytes(backup(), "an earlier backup");
  // A folder that is not empty at the temporary name makes the write fail before the finished file
  // could replace the earlier backup.
  fs::create_directories(config_dir_ / "fresh-start-backup.fresh-start.tmp" / "x");
  EXPECT_FALSE(begin().ok);
  EXPECT_EQ(read_file_bytes(backup()), "an earlier backup");
  // The reset had not started, so no settings file was made.
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(FreshStartTest, LearningProgressThatCannotBeClearedStopsAfterTheOtherFiles) {
  write_file_bytes(settings(), kSettings);
  write_file_bytes(recent(), kRecent);
  // Both files can be copied into the backup as plain bytes; the trouble shows when SQLite is
  // asked to clear them, which is the last step.
  const std::pair<std::string, std::string> cases[] = {
      {"no table", "clear learn progress: no such table: learn_progress"},
      {"not a database", "clear learn progress: file is not a database"},
  };
  for (const auto& [what, failure] : cases) {
    SCOPED_TRACE(what);
    // Each round starts without the file, because make_learn_db creates its table anew.
    fs::remove(learn());
    // The second content is long enough for SQLite to read a header from it and find that it is
    // not one.
    std::string learn_bytes = what == "no table" ? make_learn_db(false) : std::string(4096, 'x');
    write_file_bytes(learn(), learn_bytes);
    expect_failure(begin(), failure);
    // The settings were reset before the failure, so the fresh start counts as active and the user
    // can leave it by restoring.
    EXPECT_EQ(status()["active"], true);
    EXPECT_EQ(read_file_bytes(recent()), fresh_start::kEmptyRecent);
    EXPECT_EQ(read_file_bytes(learn()), learn_bytes);
    // The restore puts back the saved bytes without needing a valid database, so it works for both
    // contents.
    EXPECT_TRUE(call("fresh_start_restore").ok);
    EXPECT_EQ(read_file_bytes(settings()), kSettings);
    EXPECT_EQ(read_file_bytes(recent()), kRecent);
    EXPECT_EQ(read_file_bytes(learn()), learn_bytes);
  }
}

TEST_F(FreshStartTest, ABackupThatDoesNotReadBackTheSameResetsNothing) {
  write_file_bytes(settings(), kSettings);
  write_file_bytes(recent(), kRecent);
  struct Case {
    const char* what;
    // Takes the text of the backup just written and gives the text to put in its place.
    std::function<std::string(std::string)> tamper;
    std::string failure;  // empty: begins with "backup is damaged: "
  };
  // All but the last change leave valid JSON. In "a saved file", the 16 is the length of the
  // member name with its quotes, colon, space and opening quote, so the replacement falls on the
  // first four Base64 characters: still decodable, but to other bytes. A renamed member is unknown
  // to the reader, so recent.json then reads as not saved and differs from what was.
  const Case cases[] = {
      {"a local storage value", [](std::string t) { return t.replace(t.find("\"v\""), 3, "\"w\""); }, kNotSame},
      {"created_at", [](std::string t) { return t.replace(t.find("123"), 3, "124"); }, kNotSame},
      {"a saved file", [](std::string t) { return t.replace(t.find("\"recent_json\": \"") + 16, 4, "AAAA"); }, kNotSame},
      {"a saved file dropped", [](std::string t) { return t.replace(t.find("\"recent_json\""), 13, "\"other_json\""); },
       kNotSame},
      {"the format", [](std::string t) { return t.replace(t.find("mosk-fresh"), 4, "MOSK"); },
       "not a Mosk fresh-start backup"},
      {"damaged", [](std::string t) { return t.substr(0, t.size() / 2); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The last argument is called after the backup is written and before it is read back, which
      // is the one moment when a change to the file can be noticed by the comparison.
      fresh_start::begin(paths(), {{"k", "v"}}, 123, [&] {
        write_file_bytes(backup(), c.tamper(read_file_bytes(backup())));
      });
      // Reached only if begin returns normally, which would mean that the changed backup was
      // accepted.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      if (c.failure.empty()) {
        EXPECT_TRUE(std::string(e.what()).starts_with("backup is damaged: ")) << e.what();
      } else {
        EXPECT_EQ(e.what(), c.failure);
      }
    }
    EXPECT_EQ(read_file_bytes(settings()), kSettings);
    EXPECT_EQ(read_file_bytes(recent()), kRecent);
    // The rejected backup is left in place. Since no fresh start is active, the next round's begin
    // may write over it.
    EXPECT_TRUE(fs::exists(backup()));
  }
}

TEST_F(FreshStartTest, ReadingABackup) {
  const std::string b64 = base64_encode(kRecent);
  struct Case {
    const char* what;
    std::string text;
    std::string failure;  // empty: reads
  };
  const std::string head = R"("format":"mosk-fresh-start-backup","version":1,"created_at":5,)";
  // Columns count from one: in "array of four" the closing bracket is the 48th character, where
  // the missing fifth element is noticed. A later version number and unknown members are accepted,
  // while the marker must match exactly. The integer refused as beyond i64 is the largest one plus
  // 1. In "QR==" two characters carry 12 bits for one byte, and the last of the four spare bits is
  // 1, so it is refused; "QQ" has clean spare bits but no padding.
  const Case cases[] = {
      {"complete", "{" + head + R"("files":{"settings_json":null,"recent_json":")" + b64 +
                       R"(","learn_db":null},"local_storage":{"a":"1"}})",
       ""},
      {"version 2, unknown members, files empty",
       R"({"format":"mosk-fresh-start-backup","version":2,"created_at":5,"files":{},"local_storage":{},"x":[1]})", ""},
      {"array form", R"(["mosk-fresh-start-backup",1,5,[null,null,null],{}])", ""},
      {"array of four", R"(["mosk-fresh-start-backup",1,5,[null,null,null]])",
       "backup is damaged: invalid length 4, expected struct Backup with 5 elements at line 1 column 48"},
      {"marker with a trailing space",
       R"({"format":"mosk-fresh-start-backup ","version":1,"created_at":5,"files":{},"local_storage":{}})",
       "not a Mosk fresh-start backup"},
      {"no local storage", "{" + head + R"("files":{}})",
       "backup is damaged: missing field `local_storage` at line 1 column 74"},
      {"local storage null", "{" + head + R"("files":{},"local_storage":null})",
       "backup is damaged: invalid type: null, expected a map at line 1 column 94"},
      {"created_at 1.5", R"({"format":"mosk-fresh-start-backup","version":1,"created_at":1.5,"files":{},"local_storage":{}})",
       "backup is damaged: invalid type: floating point `1.5`, expected i64 at line 1 column 64"},
      {"created_at beyond i64",
       R"({"format":"mosk-fresh-start-backup","version":1,"created_at":9223372036854775808,"files":{},"local_storage":{}})",
       "backup is damaged: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 80"},
      {"Base64 without padding", "{" + head + R"("files":{"learn_db":"QQ"},"local_storage":{}})", "damaged"},
      {"Base64 with spare bits", "{" + head + R"("files":{"learn_db":"QR=="},"local_storage":{}})", "damaged"},
      {"not JSON", "{", "damaged"},
      {"other marker", R"({"format":"Mosk-Fresh-Start-Backup","version":1,"created_at":5,"files":{},"local_storage":{}})",
       "not a Mosk fresh-start backup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes(backup(), c.text);
    const std::string& failure = c.failure;
    try {
      auto b = fresh_start::read_backup(backup());
      EXPECT_TRUE(failure.empty()) << "read although it should fail with " << failure;
      // Every case that can be read was given the time 5.
      EXPECT_EQ(b.created_at, 5);
    } catch (const Failure& e) {
      // The word "damaged" in the table is not a message: it asks for the common beginning alone,
      // where the rest of the text is left open. Other texts must match whole.
      if (failure == "damaged") {
        EXPECT_TRUE(std::string(e.what()).starts_with("backup is damaged: ")) << e.what();
      } else {
        EXPECT_EQ(e.what(), failure);
      }
    }
    // The status reports a damaged backup as present, without its time.
    Json s = status();
    EXPECT_EQ(s["backup_exists"], true);
    EXPECT_EQ(s["created_at"], failure.empty() ? Json(5) : Json(nullptr));
  }
  // When a key appears twice, the later value wins and the file still reads.
  write_file_bytes(backup(), "{" + head + R"("files":{},"local_storage":{"a":"1","a":"2"}})");
  EXPECT_EQ(fresh_start::read_backup(backup()).local_storage, (std::map<std::string, std::string>{{"a", "2"}}));
}

TEST_F(FreshStartTest, RestoreFailures) {
  write_file_bytes(settings(), kSettings);
  write_file_bytes(recent(), kRecent);
  const std::string learn_bytes = make_learn_db();
  ASSERT_TRUE(begin().ok);
  // Kept so that the last part of the test can return to the reset state after the restores in
  // between.
  const std::string reset_settings = read_file_bytes(settings());

  // Stops at the second file: the first is restored, the third as it was.
  fs::create_directories(config_dir_ / "recent.fresh-start.tmp" / "x");
  expect_failure(call("fresh_start_restore"),
                 "write " + config_dir_.string() + "/recent.fresh-start.tmp: Is a directory");
  EXPECT_EQ(read_file_bytes(settings()), kSettings);
  EXPECT_EQ(read_file_bytes(recent()), fresh_start::kEmptyRecent);
  // The restore goes through settings, recent list and learning progress in turn, so stopping at
  // the second leaves the progress still cleared.
  EXPECT_EQ(learn_rows(), 0);
  fs::remove_all(config_dir_ / "recent.fresh-start.tmp");
  // The settings are already back, so the fresh start is no longer active, but a restore needs
  // just the backup and can be run again.
  EXPECT_TRUE(call("fresh_start_restore").ok);  // repeated, it completes
  EXPECT_EQ(read_file_bytes(recent()), kRecent);
  EXPECT_EQ(read_file_bytes(learn()), learn_bytes);

  // A saved none whose target cannot be removed.
  fs::remove(recent());
  fs::remove(learn());
  ASSERT_TRUE(call("fresh_start_delete_backup").ok);
  // With recent.json and learn.db gone, this backup records both as absent, so the restore has to
  // remove whatever is at their paths.
  ASSERT_TRUE(begin().ok);
  fs::create_directories(recent() / "x");
  expect_failure(call("fresh_start_restore"), "remove " + recent().string() + ": Is a directory");

  // A damaged backup writes nothing.
  fs::remove_all(recent());
  write_file_bytes(settings(), reset_settings);
  write_file_bytes(backup(), R"({"format":"mosk-fresh-start-backup","version":1,"created_at":1,)"
                             R"("files":{"settings_json":"e30=","recent_json":"!!!!"},"local_storage":{}})");
  // The saved settings are valid Base64 and the recent list is not. All saved files are decoded
  // before the first is written; otherwise the settings would already have been replaced when the
  // second one failed.
  auto a = call("fresh_start_restore");
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("backup is damaged: ")) << a.value;
  EXPECT_EQ(read_file_bytes(settings()), reset_settings);
}

TEST_F(FreshStartTest, DeleteBackup) {
  // Active without a backup file: still refused.
  write_file_bytes(settings(), "{\"fresh_start_active\": true}");
  // The refusal depends on the mark in the settings alone, not on whether there is a backup.
  expect_failure(call("fresh_start_delete_backup"), kRestoreFirst);
  write_file_bytes(settings(), "{}");
  fs::create_directories(backup() / "x");
  expect_failure(call("fresh_start_delete_backup"), "delete backup: Is a directory");
  // A folder at the backup's path counts as an existing backup, but it cannot be read and so has
  // no time.
  EXPECT_EQ(status(), status_of(true, false, nullptr));
}

TEST_F(FreshStartTest, TheApiKeyStaysOutOfTheBackupAndInTheSettingsFile) {
  // A settings file written before the key moved to the credential store.
  write_file_bytes(settings(),
                   "{\n  \"cloud_cutout_api_key\": \"sk-very-secret\",\n  \"show_tips\": true,\n  \"theme\": \"dark\"\n}");
  ASSERT_TRUE(begin().ok);
  // Saved files are Base64 in the backup, so a key inside them would not show up in this search.
  // The decoded settings are compared below for that reason.
  EXPECT_EQ(read_file_bytes(backup()).find("sk-very-secret"), std::string::npos);
  auto saved = fresh_start::decode_saved(fresh_start::read_backup(backup()).files.settings_json);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, "{\n  \"show_tips\": true,\n  \"theme\": \"dark\"\n}");
  // The reset keeps the key in the settings file while it drops show_tips and adds its marks.
  EXPECT_EQ(read_file_bytes(settings()),
            "{\n  \"cloud_cutout_api_key\": \"sk-very-secret\",\n  \"fresh_start_active\": true,\n"
            "  \"telemetry_internal\": true,\n  \"theme\": \"dark\"\n}");
  ASSERT_TRUE(call("fresh_start_restore").ok);
  // The saved settings have no key, so the restore takes it from the current file and adds it to
  // what it writes.
  EXPECT_EQ(read_file_bytes(settings()),
            "{\n  \"cloud_cutout_api_key\": \"sk-very-secret\",\n  \"show_tips\": true,\n  \"theme\": \"dark\"\n}");

  // A backup made without a settings file: the restore keeps the key alone.
  write_file_bytes(settings(), "{\"cloud_cutout_api_key\": \"sk-2\", \"fresh_start_active\": true}");
  write_file_bytes(backup(), "{\"format\": \"mosk-fresh-start-backup\", \"version\": 1, \"created_at\": 1, "
                             "\"files\": {\"settings_json\": null, \"recent_json\": null, \"learn_db\": null}, "
                             "\"local_storage\": {}}");
  ASSERT_TRUE(call("fresh_start_restore").ok);
  // Settings saved as absent would normally mean removing the file. Here it stays to hold the key,
  // and the active mark is gone.
  EXPECT_EQ(read_file_bytes(settings()), "{\n  \"cloud_cutout_api_key\": \"sk-2\"\n}");
}

TEST(FreshStartRoutines, CreatedAtAndLearnMessages) {
  // Timestamps are in nanoseconds. A time before the epoch becomes 0, and a part of a millisecond
  // is cut off, not rounded: 1,999,999,999 gives 1999 and not 2000.
  EXPECT_EQ(fresh_start::millis_since_epoch(Timestamp{-5}), 0);
  EXPECT_EQ(fresh_start::millis_since_epoch(Timestamp{1'999'999'999}), 1999);
  EXPECT_EQ(fresh_start::millis_since_epoch(Timestamp{1'700'000'000'123'456'789}), 1'700'000'000'123);
  // The numbers are SQLite's result codes for a file that cannot be opened and, below, for a
  // locked database. The messages carry SQLite's text without the code.
  db::SqliteError open(14, 14, "unable to open database file");
  EXPECT_EQ(fresh_start::err_open_learn_db(open), "open learn.db: unable to open database file");
  db::SqliteError busy(5, 5, "database is locked");
  EXPECT_EQ(fresh_start::err_clear_learn_progress(busy), "clear learn progress: database is locked");
}

TEST(FreshStartCommands, AConfigurationFolderThatCannotBeMade) {
  testing::TempDir dir;
  // A regular file stands where a parent folder is needed, so the configuration folder below it
  // cannot be created.
  write_file_bytes(dir.path() / "file", "x");
  state::AppStates states;
  platform::HeadlessShell shell(dir.path() / "file" / "config", dir.path(), nullptr);
  // The dispatcher is put together by hand, since this test has to choose a configuration folder
  // that fails.
  dispatch::Dispatcher dispatcher(dispatch::command_specs(), app::area_handler_tables(), states, shell);
  for (const char* name : {"fresh_start_status", "fresh_start_restore", "fresh_start_delete_backup"}) {
    std::optional<Answer> answer;
    dispatcher.invoke(dispatch::Call{name, Json::object(), "main",
                                     dispatch::Responder([&](bool ok, Json v) { answer = Answer{ok, std::move(v)}; })});
    // The optional is still empty if the command did not answer before invoke returned; reading it
    // then would be undefined.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "create config dir: Not a directory") << name;
  }
}

}  // namespace
}  // namespace mosk::app
