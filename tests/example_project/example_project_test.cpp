// The example project: installed files by language, numbered copies with
// their own file_id, the one-time seeding, the untouched test and the
// refresh of listed copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "platform/documents_dir.h"
#include "recent/store.h"
#include "settings/settings.h"
#include "state/project_access.h"
#include "support/answers.h"
#include "support/example_project_builders.h"
#include "support/harness.h"
#include "support/seeded_project.h"

namespace mosk::testing {
namespace example_project_example_project_test {

namespace fs = std::filesystem;
using ExampleFileSpec = testing::ExampleFileSpec;

// Keeps the resource folder, the documents folder and the recent list inside the test's own root,
// with helpers that install an example, make a listed copy and run the refresh command.
class ExampleProject : public HarnessTest {
 protected:
  // The override is held outside the fixture object, so TearDown has to clear it or later tests in
  // the same process would inherit it.
  void SetUp() override { platform::override_documents_dir(root() / "Documents"); }
  void TearDown() override { platform::override_documents_dir(std::nullopt); }
  // The installed example of `lang` in the resource folder.
  std::string install(const std::string& lang = "en", const ExampleFileSpec& base = {}) {
    fs::create_directories(resource_dir() / "example");
    std::string path = (resource_dir() / "example" / ("villa-solberg." + lang + ".mosk")).string();
    // `lang` replaces whatever language the given spec carries, so the content and the file name
    // agree.
    ExampleFileSpec spec = base;
    spec.language = lang;
    write_example_file(path, spec);
    return path;
  }
  fs::path copies() const { return root() / "Documents" / "Mosk"; }
  std::string copy_path(const std::string& name) const { return (copies() / name).string(); }
  // A listed copy at `name` in the copies folder.
  std::string listed_copy(const std::string& name, const ExampleFileSpec& spec) {
    fs::create_directories(copies());
    std::string path = copy_path(name);
    write_example_file(path, spec);
    list(path);
    return path;
  }
  void list(const std::string& path) {
    // The list shows the entry pushed last first, so the order of these calls decides the order of
    // the paths in a refresh reply.
    records::RecentEntry e;
    e.path = path;
    e.project_name = "Davad Oviraro";
    e.opened_at = "2025-07-01T00:00:00+00:00";
    e.is_example = true;
    recent::push_entry(config_dir(), e);
  }
  Json refresh() { return ok("example_project_refresh"); }
  // Filled element by element, so an empty or one-element list is certain to be an array, whatever
  // the library makes of nested braces.
  static Json paths(std::initializer_list<std::string> list) {
    Json out = Json::array();
    for (const auto& p : list) out.push_back(p);
    return out;
  }
};

// Codes are compared whole and with their case: "nb-NO" does not fall back to nb but to en, and so
// does "pt-br".
TEST(ExampleLanguage, OnlyTheThreeExactCodesAreKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"nb-NO", "en"}, {"EN", "en"}, {"", "en"}, {"pt-br", "en"}, {"en", "en"}, {"nb", "nb"}, {"pt-BR", "pt-BR"}};
  for (auto [given, mapped] : cases) {
    EXPECT_EQ(example_project::map_language(given), mapped) << given;
    EXPECT_EQ(example_project::installed_file_name(given), std::string("villa-solberg.") + mapped + ".mosk");
  }
}

// Blanks and line ends around the output are dropped first, so "  /d \n" gives /d. What remains
// must be one absolute path: a line break inside it, a "~" or a relative name gives no folder.
TEST(ExampleDocumentsDir, OnlyAnAbsolutePathIsTakenFromTheTool) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Dokumenter\n", "/home/u/Dokumenter"}, {"  /d \n", "/d"}, {"", ""}, {"\n", ""},
      {"Documents\n", ""}, {"~/Documents", ""}, {"/a\n/b\n", ""}};
  for (auto [output, want] : cases) {
    // A missing result is compared as empty text.
    auto got = platform::accepted_documents_dir(output);
    EXPECT_EQ(got ? got->string() : "", want) << output;
  }
}

TEST_F(ExampleProject, AvailableAndInstalledPathFollowTheResourceFolder) {
  EXPECT_EQ(ok("example_project_available"), false);
  EXPECT_EQ(err("example_project_open", {{"lang", "en"}}), invalid("the example project is not installed"));
  fs::create_directories(resource_dir() / "example" / "villa-solberg.en.mosk");  // a folder is no file
  EXPECT_EQ(ok("example_project_available"), false);
  fs::remove(resource_dir() / "example" / "villa-solberg.en.mosk");
  // Availability hangs on the English file, the one that other languages fall back to. The
  // Portuguese file can be found by its path here, yet the command still answers false.
  install("pt-BR");
  EXPECT_EQ(ok("example_project_available"), false);
  EXPECT_EQ(example_project::installed_example_path(resource_dir(), "pt-BR"),
            resource_dir() / "example" / "villa-solberg.pt-BR.mosk");
  EXPECT_EQ(example_project::installed_example_path(resource_dir(), "nb"), std::nullopt);
  // An empty resource folder gives no path at all, not one relative to the working directory.
  EXPECT_EQ(example_project::installed_example_path("", "pt-BR"), std::nullopt);
  install("en");
  EXPECT_EQ(ok("example_project_available"), true);
}

// The first free name is taken: the plain one, then 2, and after the folder blocks 3 the third
// copy becomes 4.
TEST_F(ExampleProject, OpenMakesNumberedCopiesEachWithItsOwnFileId) {
  const std::string installed = install("nb");
  EXPECT_EQ(ok("example_project_open", {{"lang", "nb"}}), copy_path("Davad Oviraro.mosk"));
  EXPECT_EQ(ok("example_project_open", {{"lang", "nb"}}), copy_path("Davad Oviraro 2.mosk"));
  fs::create_directories(copies() / "Davad Oviraro 3.mosk");  // a folder of the name is taken too
  EXPECT_EQ(ok("example_project_open", {{"lang", "nb"}}), copy_path("Davad Oviraro 4.mosk"));

  // Starting with the installed file's id makes a copy that kept it fail on insert, just like two
  // copies that share one.
  std::set<std::string> ids{file_meta(installed, "file_id").value()};
  for (const char* name : {"Davad Oviraro.mosk", "Davad Oviraro 2.mosk", "Davad Oviraro 4.mosk"}) {
    auto id = file_meta(copy_path(name), "file_id");
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(id->size(), 36u);
    EXPECT_TRUE(ids.insert(*id).second) << name << " shares its file_id";
    EXPECT_EQ(file_meta(copy_path(name), "example_project"), "Davad Oviraro");
  }
  // Nothing but copies: no recent entry, no settings.
  EXPECT_TRUE(recent::list_entries(config_dir()).empty());
  EXPECT_EQ(settings::file_state(config_dir() / "settings.json"), "absent");
}

// The copy was written under its normal name and given its id afterwards: a
// kill part-way left torn files and copies sharing the installed file's id.
// Now a name holds nothing or a whole copy with its own id, and the next
// copy removes what the killed ones staged.
TEST_F(ExampleProject, AKilledCopyLeavesNoTornFileAndNoSharedId) {
  // The id is read before any copying, to be compared with those of the copies at the end.
  const std::string installed = install("nb");
  const std::string installed_id = file_meta(installed, "file_id").value();
  // Fifteen rounds with delays from 0 to 5600 microseconds, so the kill lands at different stages
  // of the copying. A child that has already finished stays waitable until waitpid, so its process
  // id cannot have gone to another process.
  for (int delay_us = 0; delay_us < 6000; delay_us += 400) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit whatever create_copy does, so the rest of the test and the
    // fixture's teardown run in the parent alone.
    if (child == 0) {
      try {
        example_project::create_copy(installed, copies());
      } catch (...) {
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // This copy runs to its end and has to clear away what the killed ones staged, which the loop
  // below checks.
  const fs::path last = example_project::create_copy(installed, copies());
  std::set<std::string> ids{installed_id};
  for (const auto& e : fs::directory_iterator(copies())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    if (!name.ends_with(".mosk")) continue;
    auto conn = db::Connection::open(e.path().string());
    // Opening a torn database can still succeed; the integrity check reads through its pages and
    // shows the damage.
    EXPECT_EQ(conn.query_text("PRAGMA integrity_check"), "ok") << name;
    EXPECT_TRUE(ids.insert(conn.query_text("SELECT value FROM meta WHERE key = 'file_id'")).second) << name;
  }
  EXPECT_TRUE(fs::exists(last));
}

// The example_seeded key in the settings decides. If it is present the command answers null and
// changes nothing; otherwise it copies the example, lists the copy behind all other entries and
// sets the key to true.
TEST_F(ExampleProject, SeedingHappensOnceAndListsTheCopyLast) {
  install("en");
  // Any value of the key blocks the seeding, false too.
  settings::set_json_value(config_dir() / "settings.json", "example_seeded", "false");
  list("/elsewhere/a.mosk");
  const auto before = recent::list_entries(config_dir());
  EXPECT_EQ(ok("example_project_seed", {{"lang", "en"}}), nullptr);
  EXPECT_FALSE(fs::exists(copies()));
  EXPECT_EQ(recent::list_entries(config_dir()), before);

  // Removing the whole settings file removes the key and makes seeding possible again.
  fs::remove(config_dir() / "settings.json");
  records::RecentEntry newer;
  newer.path = "/elsewhere/b.mosk";
  newer.project_name = "B";
  newer.opened_at = "2025-09-01T10:00:00+00:00";
  recent::push_entry(config_dir(), newer);
  // "nb-NO" maps to en, the one language installed here. The list holds entries of 1 July 00:00
  // and 1 September, so the copy is stamped one minute before the older, 30 June 23:59, and sorts
  // last.
  const Json seeded = ok("example_project_seed", {{"lang", "nb-NO"}});
  EXPECT_EQ(seeded, copy_path("Davad Oviraro.mosk"));
  auto entries = recent::list_entries(config_dir());
  ASSERT_EQ(entries.size(), 3u);
  const auto& last = entries.back();
  EXPECT_EQ(last.path, seeded.get<std::string>());
  EXPECT_EQ(last.project_name, "Davad Oviraro");
  EXPECT_TRUE(last.is_example);
  EXPECT_EQ(last.opened_at, "2025-06-30T23:59:00+00:00");  // a minute before the oldest
  EXPECT_EQ(settings::get_text(config_dir() / "settings.json", "example_seeded"), "true");

  // The key set by the first seeding now blocks this one, so no second copy appears.
  EXPECT_EQ(ok("example_project_seed", {{"lang", "en"}}), nullptr);
  EXPECT_FALSE(fs::exists(copy_path("Davad Oviraro 2.mosk")));
  EXPECT_EQ(ok("example_project_seed", {{"lang", "en"}}), nullptr);
}

TEST_F(ExampleProject, SeedingIntoAnEmptyListStampsNowAndNeedsAnInstalledFile) {
  // Without an installed file the answer is null and the key is not written, so a later start can
  // still seed, as the next steps do.
  EXPECT_EQ(ok("example_project_seed", {{"lang", "en"}}), nullptr);
  EXPECT_EQ(settings::file_state(config_dir() / "settings.json"), "absent");
  install("en");
  // With no entry to place the copy behind, the current time is the stamp; the clock is fixed so
  // that it can be compared.
  clock().set("2025-03-04T05:06:07Z");
  ASSERT_EQ(ok("example_project_seed", {{"lang", "nb-NO"}}), copy_path("Davad Oviraro.mosk"));
  auto entries = recent::list_entries(config_dir());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].opened_at, "2025-03-04T05:06:07+00:00");
  // The copy's facts are read once it is listed.
  EXPECT_EQ(entries[0].captured_at, "2025-03-04T05:06:07+00:00");
  EXPECT_TRUE(entries[0].project_facts.has_value());
}

TEST_F(ExampleProject, IsOpenReadsTheOpenProjectsMarker) {
  EXPECT_EQ(err("example_project_is_open"), app_error("NoProjectOpen", "no project is currently open"));
  open_seeded();
  EXPECT_EQ(ok("example_project_is_open"), false);
  // The presence of the key marks an example; its value does not matter.
  build().sql("INSERT INTO meta (key, value) VALUES ('example_project', 'x')");
  EXPECT_EQ(ok("example_project_is_open"), true);
}

// The new copy goes into the folder of the given file, not into the documents folder, takes the
// next free number there and follows the language of the given file. That file itself stays byte
// for byte the same.
TEST_F(ExampleProject, GetNewerCopiesBesideAnExampleAndRefusesAnythingElse) {
  install("pt-BR");
  install("en");
  fs::create_directories(root() / "work");
  const std::string plain = (root() / "work" / "plain.mosk").string();
  write_bytes(plain, seeded_project_bytes());
  EXPECT_EQ(err("example_project_get_newer", {{"path", plain}}), invalid("this project is not the example"));
  // A file that is no database gets the same refusal as a project without the marker, while a
  // missing file is reported as a Sqlite error.
  const std::string text = (root() / "work" / "notes.txt").string();
  write_bytes(text, "not a database");
  EXPECT_EQ(err("example_project_get_newer", {{"path", text}}), invalid("this project is not the example"));
  EXPECT_EQ(err("example_project_get_newer", {{"path", (root() / "work" / "gone.mosk").string()}})["tag"], "Sqlite");
  // Still just the two files written above, so asking about the missing path did not create a
  // database there.
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "work"), fs::directory_iterator()), 2);

  const std::string old_copy = (root() / "work" / "Davad Oviraro.mosk").string();
  write_example_file(old_copy, ExampleFileSpec().in("pt-BR"));
  const std::string bytes = read_bytes(old_copy);
  const Json made = ok("example_project_get_newer", {{"path", old_copy}});
  EXPECT_EQ(made, (root() / "work" / "Davad Oviraro 2.mosk").string());
  auto conn = db::Connection::open(made.get<std::string>(), db::Connection::Mode::ReadOnly);
  // English is installed as well, so pt-BR here shows that the language came from the old copy and
  // not from the fallback.
  EXPECT_EQ(example_project::content_language(conn), "pt-BR");
  EXPECT_EQ(read_bytes(old_copy), bytes);
}

// Files the program has opened are in WAL mode; reading one for the marker and
// the language leaves nothing beside it, whether it is refused or copied.
TEST_F(ExampleProject, GetNewerLeavesNoCompanionFilesBesideTheGivenFile) {
  install("nb");
  install("en");
  fs::create_directories(root() / "wal");
  const std::string plain = (root() / "wal" / "plain.mosk").string();
  write_bytes(plain, seeded_project_bytes());
  const std::string copy = (root() / "wal" / "Davad Oviraro.mosk").string();
  write_example_file(copy, ExampleFileSpec().in("nb"));
  for (const std::string& file : {plain, copy}) {
    // WAL mode is stored in the database file and outlasts the connection. Closing the last
    // connection removes the -wal and -shm files, so the first listing holds two names; opening
    // such a file again would normally create them anew.
    auto conn = db::Connection::open(file);
    conn.query_text("PRAGMA journal_mode = WAL");
  }
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root() / "wal")) names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(listing(), (std::set<std::string>{"plain.mosk", "Davad Oviraro.mosk"}));

  EXPECT_EQ(err("example_project_get_newer", {{"path", plain}}), invalid("this project is not the example"));
  EXPECT_EQ(listing(), (std::set<std::string>{"plain.mosk", "Davad Oviraro.mosk"}));
  const Json made = ok("example_project_get_newer", {{"path", copy}});
  EXPECT_EQ(made, (root() / "wal" / "Davad Oviraro 2.mosk").string());
  EXPECT_EQ(listing(), (std::set<std::string>{"plain.mosk", "Davad Oviraro.mosk", "Davad Oviraro 2.mosk"}));
  auto conn = db::Connection::open(made.get<std::string>(), db::Connection::Mode::ReadOnly);
  EXPECT_EQ(example_project::content_language(conn), "nb");
}

// The untouched test on one copy, changed one way per case.
TEST(ExampleUntouched, TimestampsAndRowCountDecide) {
  // The spec selects the kind of file, the SQL in `change` is run on a copy of it, and the last
  // field is the expected verdict.
  struct Case {
    const char* name;
    ExampleFileSpec spec;
    const char* change;
    bool untouched;
  };
  const ExampleFileSpec no_built_at = ExampleFileSpec().without_built_at();
  const ExampleFileSpec no_rows = ExampleFileSpec().without_rows();
  // A copy is untouched when no stamp is later than example_built_at and the row count matches
  // example_rows. Without example_built_at the stamps may lie up to 900 s after created_at:
  // 23:45:00 to midnight is exactly 900 and passes, 23:44:59 makes 901 and fails. A missing
  // updated_at is no change, but an unreadable one is. A missing or unreadable example_rows drops
  // the count, so a deleted row goes unnoticed.
  const Case cases[] = {
      {"as built", {}, "", true},
      {"meta updated_at equal to built_at", {}, "UPDATE meta SET value = '2025-06-01T00:00:00Z' WHERE key = 'updated_at'", true},
      {"meta updated_at a second later", {}, "UPDATE meta SET value = '2025-06-01T00:00:01+00:00' WHERE key = 'updated_at'", false},
      {"meta updated_at unreadable", {}, "UPDATE meta SET value = 'yesterday' WHERE key = 'updated_at'", false},
      {"no meta updated_at", {}, "DELETE FROM meta WHERE key = 'updated_at'", true},
      {"a row updated later", {}, "UPDATE project SET updated_at = '2025-06-01T00:00:00.001+00:00'", false},
      {"a row stamped with a number", {}, "UPDATE project SET updated_at = 5", false},
      {"a deleted row counted", {}, "DELETE FROM project_settings_probe", false},
      {"built_at unreadable", {}, "UPDATE meta SET value = 'soon' WHERE key = 'example_built_at'", false},
      {"created_at rule, within 900 s",
       no_built_at,
       "UPDATE meta SET value = '2025-05-31T23:45:00+00:00' WHERE key = 'created_at'", true},
      {"created_at rule, 901 s", no_built_at,
       "UPDATE meta SET value = '2025-05-31T23:44:59+00:00' WHERE key = 'created_at'", false},
      {"neither built_at nor created_at", no_built_at, "DELETE FROM meta WHERE key = 'created_at'", false},
      {"a deleted row without example_rows", no_rows, "DELETE FROM project_settings_probe", true},
      {"example_rows unreadable", {}, "UPDATE meta SET value = 'many' WHERE key = 'example_rows'; DELETE FROM project_settings_probe", true},
  };
  TempDir dir("untouched");
  // Each kind of file is made once; every case changes its own copy.
  auto made = [&](const ExampleFileSpec& spec) {
    const std::string path = dir.file("base.mosk");
    write_example_file(path, spec);
    auto conn = db::Connection::open(path);
    // One row to delete that no trigger or key depends on.
    conn.exec("CREATE TABLE project_settings_probe (x INTEGER); INSERT INTO project_settings_probe VALUES (1)");
    // The probe row is one more than the file was built with. Without raising the stored count,
    // even the unchanged case would look touched.
    if (auto rows = db::meta_get(conn, "example_rows"))
      db::meta_set(conn, "example_rows", std::to_string(std::stoll(*rows) + 1));
    return read_bytes(path);
  };
  const std::string plain = made({}), without_built_at = made(no_built_at), without_rows = made(no_rows);
  for (const auto& c : cases) {
    const std::string path = dir.file("copy.mosk");
    // Picks the prepared bytes that match the case's spec and overwrites the copy left by the case
    // before.
    write_bytes(path, !c.spec.built_at ? without_built_at : !c.spec.with_rows ? without_rows : plain);
    {
      // This connection closes at the end of the block, so the change is complete before the copy
      // is opened for the test.
      auto conn = db::Connection::open(path);
      if (*c.change) conn.exec(c.change);
    }
    auto conn = example_project::open_copy(path);
    EXPECT_EQ(example_project::is_untouched(conn), c.untouched) << c.name;
  }
}

// The names hold a quote, a semicolon and a statement, which would break or run if pasted into SQL
// without quoting. The file has no example_rows, so adding rows cannot upset the count and the
// stamps alone decide.
TEST(ExampleUntouched, OddTableAndColumnNamesAreQuoted) {
  TempDir dir("untouched");
  const std::string path = dir.file("copy.mosk");
  write_example_file(path, ExampleFileSpec().without_rows());
  auto conn = example_project::open_copy(path);
  conn.exec(R"(CREATE TABLE "we""ird; DROP TABLE project" ("updated_at" TEXT, "a""b" TEXT))");
  conn.exec(R"(INSERT INTO "we""ird; DROP TABLE project" VALUES ('2025-06-01T00:00:00+00:00', 'x'))");
  EXPECT_TRUE(example_project::is_untouched(conn));
  // A day after the build: the verdict flips, which shows that the oddly named table is really
  // read and not passed over.
  conn.exec(R"(INSERT INTO "we""ird; DROP TABLE project" VALUES ('2025-06-02T00:00:00+00:00', 'x'))");
  EXPECT_FALSE(example_project::is_untouched(conn));
  EXPECT_TRUE(conn.table_exists("project"));
}

TEST_F(ExampleProject, RefreshReplacesOnlyUntouchedOlderCopies) {
  const std::string installed = install("en", example_of_version(3));
  // Gives the installed file content that differs from what a copy is built with.
  file_sql(installed, "UPDATE project SET name = 'Version 3'");
  const std::string equal = listed_copy("equal.mosk", example_of_version(3));
  const std::string older = listed_copy("older.mosk", example_of_version(2));
  const std::string older_id = file_meta(older, "file_id").value();
  // A listed path without a file and an empty path must both be passed over without an error or a
  // place in the reply.
  const std::string gone = copy_path("gone.mosk");
  list(gone);
  list("");

  EXPECT_EQ(refresh(), (Json{{"refreshed", paths({older})}, {"newer_available", Json::array()}}));
  EXPECT_EQ(file_meta(older, "example_version"), "3");
  // The replacement takes on the id of the copy it replaces, not the installed file's, so the
  // project keeps its identity.
  EXPECT_EQ(file_meta(older, "file_id"), older_id);
  // The new version is staged under this name beside the copy, and nothing of it may remain.
  EXPECT_FALSE(fs::exists(copy_path("older.mosk-example-new")));
  EXPECT_EQ(file_meta(equal, "example_version"), "3");
  // Now current: nothing more to do.
  EXPECT_EQ(refresh(), (Json{{"refreshed", Json::array()}, {"newer_available", Json::array()}}));
}

TEST_F(ExampleProject, ChangedOrJournalledOlderCopiesAreOfferedANewerOne) {
  install("en", example_of_version(2));
  const std::string changed = listed_copy("changed.mosk", example_of_version(1));
  // One second after the build time is enough to count as changed by the user.
  file_sql(changed, "UPDATE meta SET value = '2025-06-01T00:00:01+00:00' WHERE key = 'updated_at'");
  const std::string journalled = listed_copy("journalled.mosk", example_of_version(1));
  // Even an empty -wal file beside the copy keeps it from being replaced, since a journal belongs
  // to the exact database file it was written for.
  write_bytes(journalled + "-wal", "");
  const std::string changed_bytes = read_bytes(changed), journalled_bytes = read_bytes(journalled);

  // Listed newest first: the journalled copy came last.
  EXPECT_EQ(refresh(), (Json{{"refreshed", Json::array()}, {"newer_available", paths({journalled, changed})}}));
  EXPECT_EQ(read_bytes(changed), changed_bytes);
  EXPECT_EQ(read_bytes(journalled), journalled_bytes);

  // With one copy current, the interface need not offer a newer example.
  listed_copy("current.mosk", example_of_version(2));
  EXPECT_EQ(refresh(), (Json{{"refreshed", Json::array()}, {"newer_available", Json::array()}}));
}

// One file is listed under three spellings and opened under each of them in turn, so a comparison
// of path texts would miss it and replace a file in use.
TEST_F(ExampleProject, TheOpenProjectIsNeverRefreshedUnderAnySpelling) {
  install("en", example_of_version(2));
  const std::string copy = listed_copy("Davad Oviraro.mosk", example_of_version(1));
  fs::create_symlink(copies(), root() / "link");
  const std::string by_link = (root() / "link" / "Davad Oviraro.mosk").string();
  const std::string by_dots = (copies() / ".." / "Mosk" / "Davad Oviraro.mosk").string();
  list(by_link);
  list(by_dots);
  const std::string bytes = read_bytes(copy);
  // The slot holds the file under a path that the list spells otherwise.
  for (const std::string& open_as : {copy, by_link, by_dots}) {
    // The path given here is what the refresh must recognise; the connection is to the same file
    // whichever spelling is used.
    state::install_project(states().app, open_as, example_project::open_copy(copy));
    EXPECT_EQ(refresh(), (Json{{"refreshed", Json::array()}, {"newer_available", Json::array()}})) << open_as;
    EXPECT_EQ(read_bytes(copy), bytes) << open_as;
    state::close_project(states().app);
  }
  // Once closed, the file is refreshed a single time and reported under the spelling listed last,
  // which comes first in the list. The other two then find it current.
  EXPECT_EQ(refresh()["refreshed"], paths({by_dots}));
}

// A copy that cannot be replaced or read appears in neither list of the reply, keeps its bytes and
// does not stop the loop before the good copy.
TEST_F(ExampleProject, AFailingCopyIsSkippedAndTheOthersGoOn) {
  install("en", example_of_version(2));
  const std::string broken = listed_copy("broken.mosk", example_of_version(1));
  // A folder occupies the name under which the new version would be staged.
  fs::create_directories(copy_path("broken.mosk-example-new"));  // the replacement cannot be written
  const std::string bytes = read_bytes(broken);
  const std::string garbage = copy_path("garbage.mosk");
  // Text that is no SQLite header, so the file fails as soon as it is read as a database.
  write_bytes(garbage, std::string(4096, 'x'));
  list(garbage);
  const std::string good = listed_copy("good.mosk", example_of_version(1));
  EXPECT_EQ(refresh(), (Json{{"refreshed", paths({good})}, {"newer_available", Json::array()}}));
  EXPECT_EQ(read_bytes(broken), bytes);
  EXPECT_EQ(read_bytes(garbage), std::string(4096, 'x'));
}

}  // namespace
}  // namespace mosk::testing
