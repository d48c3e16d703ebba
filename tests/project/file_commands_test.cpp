/*
 * Drives the file commands (new, open, close, save as, current path) and the change count through
 * the command table, then checks three places: the reply, the files on disk and the recent list. A
 * typical test creates a project, closes it, alters the file through a separate connection and
 * opens it again to see how the command reacts. The project slot holds one project at a time, so a
 * test closes the open one before it opens or creates another. Files made or altered for a case
 * stand for older, newer, foreign and damaged ones.
 */
#include <sys/stat.h>

#include <filesystem>

#include "support/harness.h"
#include "support/project_fixture.h"
#include "project/project_files.h"
#include "db/project_conn.h"
#include "images/codec.h"
#include "json/writer.h"
#include "images/image_fixtures.h"
#include "recent/store.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

class FileCommands : public HarnessTest {
 protected:

  // Leaves the new project open in the slot. A test that wants to edit the file directly, or open
  // another one, must call file_close first. The default language is JSON null, which leaves the
  // seeded language in place.
  Json new_project(const std::string& path, const std::string& name = "Kitchen", Json language = nullptr) {
    return ok("file_new", {{"path", path}, {"name", name}, {"language", language}});
  }
};

// The eleven keys a new file is seeded with (migration steps add their own).
const std::string kSeedKeys =
    "SELECT count(*) FROM meta WHERE key IN ('schema_version', 'file_id', 'app_version_created', "
    "'app_version_modified', 'created_at', 'updated_at', 'next_product_seq', 'active_presentation_id', "
    "'active_scheme_id', 'exact_rounding_since', 'active_version_id')";

// Reads the file through a connection of its own, so the result shows what reached the disk and
// not what the command layer holds in memory.
int64_t query(const std::string& path, const std::string& sql) {
  auto c = db::Connection::open(path);
  return c.query_int(sql);
}
std::string query_text(const std::string& path, const std::string& sql) {
  auto c = db::Connection::open(path);
  return c.query_text(sql);
}

TEST_F(FileCommands, NewCreatesTheSeededFileAndRepliesWithItsDescription) {
  const std::string path = file("new house.mosk");
  // The target exists and has a leftover -wal beside it. Both must give way to the new database,
  // because SQLite looks for a -wal by name when it opens a file.
  write_bytes(path, "an old file that is replaced");
  write_bytes(path + "-wal", "stale journal of the old file");
  // An empty name is accepted here, and the padded language tag is stored trimmed, as \"nb-NO\".
  Json reply = new_project(path, "", " nb-NO ");

  std::vector<std::string> keys;
  for (auto& [k, v] : reply.items()) keys.push_back(k);
  // Comparing vectors checks the order of the keys as well as their presence, so a reply with the
  // same keys in another order fails.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "project", "meta", "readOnly", "readOnlyReason",
                                            "fileSchemaVersion", "appSupportedMax", "hiddenTools"}));
  EXPECT_EQ(reply["path"], path);
  EXPECT_EQ(reply["project"]["name"], "");
  EXPECT_EQ(reply["project"]["language"], "nb-NO");
  EXPECT_EQ(reply["project"]["updated_by"], "solo");
  std::vector<std::string> project_keys;
  for (auto& [k, v] : reply["project"].items()) project_keys.push_back(k);
  EXPECT_EQ(project_keys, (std::vector<std::string>{"id", "name", "description", "client_name", "currency", "language",
                                                    "cover_image_id", "created_at", "updated_at", "updated_by",
                                                    "vat_rate_pct", "markup_pct", "contingency_pct"}));
  // The text is compared because Json equality treats 25 and 25.0 as equal. Only the written form
  // shows that whole rates keep their \".0\" and that unset fields are written as null and not
  // left out.
  const std::string written = json::write_json(reply["project"]);
  EXPECT_NE(written.find(R"("description":null,"client_name":null,"currency":"EUR",)"), std::string::npos);
  EXPECT_NE(written.find(R"("vat_rate_pct":25.0,"markup_pct":0.0,"contingency_pct":0.0})"), std::string::npos);
  EXPECT_EQ(reply["readOnly"], false);
  EXPECT_TRUE(reply["readOnlyReason"].is_null());
  EXPECT_EQ(reply["fileSchemaVersion"], 84);
  EXPECT_EQ(reply["appSupportedMax"], 84);
  EXPECT_EQ(reply["hiddenTools"], Json::array());
  EXPECT_EQ(reply["meta"]["schema_version"], 84);
  EXPECT_EQ(reply["meta"]["app_version_created"], "0.7.3");
  // One timestamp serves both records; two separate clock reads could differ.
  EXPECT_EQ(reply["meta"]["created_at"], reply["project"]["created_at"]);
  EXPECT_EQ(ok("file_current_path"), path);

  ok("file_close");
  EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
  EXPECT_EQ(query(path, "PRAGMA application_id"), db::kProjectFileTag);
  EXPECT_EQ(query(path, kSeedKeys), 11);
  // The active ids in meta must point at rows that exist. Each one is matched with the id of the
  // seeded row, since the ids themselves are not known beforehand.
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_version_id'"),
            query_text(path, "SELECT id FROM versions WHERE name = 'V1' AND ordinal = 1 AND status = 'current'"));
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_scheme_id'"),
            query_text(path, "SELECT id FROM schemes WHERE name = 'Default'"));
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_presentation_id'"),
            query_text(path, "SELECT presentation_id FROM versions"));
  EXPECT_EQ(query(path, "SELECT is_default FROM presentations WHERE name = 'Default'"), 1);
  EXPECT_EQ(query(path, "SELECT count(*) FROM local_user WHERE display_name = 'Solo'"), 1);
}

// The cases share one project row and run in order, so a refused tag is expected to leave the
// value of the case before it. For example \"x_y\" is refused and the row still holds \"pt-BR\"
// from the previous case.
TEST_F(FileCommands, LanguageTagsThatAreNotUsableKeepTheDefault) {
  auto conn = project_at(db::migrations::supported_version());
  project::seed_new_project(conn, "L");
  // The length limit lies between 16 and 17 characters: sixteen a's are stored, seventeen b's are
  // refused and the a's stay. Surrounding spaces, tabs and newlines are trimmed before the tag is
  // judged, so \"\\tsv\\n\" gives \"sv\", while a non-ASCII letter is refused.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "en"}, {"  de  ", "de"}, {"pt-BR", "pt-BR"}, {"x_y", "pt-BR"}, {"", "pt-BR"},
      {"   ", "pt-BR"}, {std::string(16, 'a'), std::string(16, 'a')}, {std::string(17, 'b'), std::string(16, 'a')},
      {"n\xC3\xA9", std::string(16, 'a')}, {"\tsv\n", "sv"},
  };
  for (const auto& [tag, stored] : cases) {
    SCOPED_TRACE(tag.value_or("(none)"));
    project::apply_project_language(conn, tag);
    EXPECT_EQ(conn.query_text("SELECT language FROM project"), stored);
  }
}

TEST_F(FileCommands, CloseOpenSaveAsAndCurrentPathFollowTheOpenFile) {
  EXPECT_TRUE(ok("file_current_path").is_null());
  // Closing with nothing open succeeds and answers null, so callers need not check first.
  EXPECT_TRUE(ok("file_close").is_null());
  const std::string path = file("a.mosk");
  Json created = new_project(path);
  ok("file_close");
  EXPECT_TRUE(ok("file_current_path").is_null());

  Json opened = ok("file_open", {{"path", path}});
  EXPECT_EQ(opened["project"], created["project"]);
  EXPECT_EQ(opened["meta"], created["meta"]);
  EXPECT_EQ(ok("file_current_path"), path);
  // A file already at the supported version is not migrated, so no safety copy may be left beside
  // it.
  EXPECT_FALSE(fs::exists(path + ".bak-v84"));

  // Spaces and both kinds of quote in the name show that the path is passed on whole. Cut at its
  // apostrophe it would produce a file called \"it\", which is checked for below.
  const std::string copy = file("it's a \"copy\" 'quoted'.mosk");
  Json saved = ok("file_save_as", {{"newPath", copy}});
  EXPECT_EQ(saved["path"], copy);
  EXPECT_EQ(saved["project"], created["project"]);
  // The copy keeps the file_id of its source, so that id does not tell the two files apart.
  EXPECT_EQ(saved["meta"]["file_id"], created["meta"]["file_id"]);
  EXPECT_EQ(ok("file_current_path"), copy);
  EXPECT_FALSE(fs::exists(file("it")));

  // The source was closed and is still whole.
  EXPECT_EQ(query(path, "SELECT count(*) FROM project"), 1);
  ok("file_close");
  EXPECT_EQ(query(copy, "PRAGMA user_version"), 84);
  EXPECT_EQ(query(copy, "SELECT count(*) FROM meta"), query(path, "SELECT count(*) FROM meta"));
}

// While a project is open, both file_new and file_open answer AlreadyOpen, whether the path is
// another file or the open one. The final open reads the name \"First\", which proves that the
// refused file_new with \"Again\" did not overwrite the file.
TEST_F(FileCommands, AnOpenProjectIsNeverReplacedOrDeleted) {
  const std::string first = file("first.mosk");
  const std::string second = file("second.mosk");
  new_project(first, "First");
  EXPECT_EQ(err("file_new", {{"path", second}, {"name", "Second"}}),
            app_error("AlreadyOpen", "a project is already open at " + first));
  // The refusal has to come before the target is created, or an empty file would be left behind.
  EXPECT_FALSE(fs::exists(second));
  // The open file's own path: refused before anything on disk is touched.
  EXPECT_EQ(err("file_new", {{"path", first}, {"name", "Again"}})["tag"], "AlreadyOpen");
  EXPECT_EQ(err("file_open", {{"path", first}})["tag"], "AlreadyOpen");
  EXPECT_EQ(ok("file_current_path"), first);
  ok("file_close");
  EXPECT_EQ(ok("file_open", {{"path", first}})["project"]["name"], "First");
}

// Comparing path strings would miss these cases. The targets spell one file with \"/./\", a double
// slash, a trailing slash, a detour through the parent folder and a symlink, and all must be
// recognised as the open file. Replacing the target would otherwise destroy the source.
TEST_F(FileCommands, SaveAsRefusesTheOpenFileUnderAnyOfItsNames) {
  const std::string path = file("same.mosk");
  new_project(path);
  const std::string dir = fs::path(path).parent_path().string();
  fs::create_symlink(path, file("link.mosk"));
  const Json same = app_error("Invalid", "invalid input: Save As target is the same file. Edits are auto-saved on every change.");
  for (const std::string& target : {path, dir + "/./same.mosk", dir + "//same.mosk", path + "/",
                                    dir + "/../" + fs::path(dir).filename().string() + "/same.mosk",
                                    file("link.mosk")}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(err("file_save_as", {{"newPath", target}}), same);
  }
  EXPECT_EQ(ok("file_current_path"), path);
  ok("file_close");
  EXPECT_EQ(query(path, "SELECT count(*) FROM project"), 1);
  // With no project open the answer is NoProjectOpen, although the target itself would be
  // acceptable.
  EXPECT_EQ(err("file_save_as", {{"newPath", file("x.mosk")}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(FileCommands, SaveAsReplacesAnExistingTargetAndItsStaleJournal) {
  const std::string path = file("src.mosk");
  const std::string target = file("target.mosk");
  write_bytes(target, "old bytes");
  // SQLite may roll a leftover -journal back into the database of the same name when it is next
  // opened. It therefore has to go together with the old target, or it could damage the fresh
  // copy.
  write_bytes(target + "-journal", "a hot journal of some other database");
  new_project(path, "Src");
  EXPECT_EQ(ok("file_save_as", {{"newPath", target}})["project"]["name"], "Src");
  EXPECT_FALSE(fs::exists(target + "-journal"));
}

// Invalid means the file is absent from a place that can be reached; PathUnreachable means the
// place itself is absent, as with an unplugged drive. A missing folder inside the existing
// temporary directory still counts as Invalid, while a missing top-level directory is unreachable.
// The recent list depends on this difference.
TEST_F(FileCommands, OpenTellsMissingFromUnreachable) {
  const std::string missing = file("nothing here.mosk");
  EXPECT_EQ(err("file_open", {{"path", missing}}), app_error("Invalid", "invalid input: file not found: " + missing));
  const std::string gone_folder = file("no folder") + "/x.mosk";
  EXPECT_EQ(err("file_open", {{"path", gone_folder}})["tag"], "Invalid");
  const std::string gone_drive = "/mosk-unmounted-drive-7f3a/projects/x.mosk";
  EXPECT_EQ(err("file_open", {{"path", gone_drive}}),
            app_error("PathUnreachable", "location unreachable: " + gone_drive));
  EXPECT_EQ(err("file_open", {{"path", "/media/mosk-unplugged-7f3a/x.mosk"}})["tag"], "PathUnreachable");
  EXPECT_EQ(err("file_open", {{"path", "relative/x.mosk"}})["tag"], "Invalid");
  // A missing argument is rejected with a plain string, not with the tagged object that the
  // command's own errors use.
  EXPECT_EQ(err("file_open", Json::object()),
            "invalid args `path` for command `file_open`: command file_open missing required key path");
}

TEST_F(FileCommands, OpenedFilesGoFirstInTheRecentListAndMissingOnesLeaveIt) {
  // Reads the stored list afresh on each call, newest first, so it shows the effect of the command
  // just run.
  auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& e : recent::list_entries(shell().config_dir())) out.push_back(e.path);
    return out;
  };
  const std::string a = file("a.mosk"), b = file("b.mosk");
  new_project(a, "Alpha");
  ok("file_save_as", {{"newPath", b}});
  // Save As puts the copy in front and keeps the source in the list, since both files exist.
  EXPECT_EQ(paths(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].project_name, "Alpha");
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].cover_thumb, std::nullopt);
  ok("file_close");
  ok("file_open", {{"path", a}});
  EXPECT_EQ(paths(), (std::vector<std::string>{a, b}));
  ok("file_close");
  fs::remove(b);
  // The failed open is what removes the entry: b was deleted from disk, but stays listed until
  // someone tries to open it.
  EXPECT_EQ(err("file_open", {{"path", b}})["tag"], "Invalid");
  EXPECT_EQ(paths(), (std::vector<std::string>{a}));
  // An unreachable place leaves the list alone.
  recent::record_recent_project(shell().config_dir(), "/mosk-unmounted-drive-7f3a/x.mosk", "X", std::nullopt);
  EXPECT_EQ(err("file_open", {{"path", "/mosk-unmounted-drive-7f3a/x.mosk"}})["tag"], "PathUnreachable");
  // The entry for the unreachable drive and the one for a both remain, because the drive may come
  // back.
  EXPECT_EQ(paths().size(), 2u);
}

TEST_F(FileCommands, TheCoverGoesToTheRecentListAndABadOneNeverFailsTheOpen) {
  const std::string path = file("cover.mosk");
  new_project(path);
  ok("file_close");
  auto png = images::encode_png_rgba(images::testing::pattern_rgba(120, 80, false).data(), 120, 80);
  {
    auto c = db::Connection::open(path);
    auto st = c.prepare(
        "INSERT INTO images (hash, mime, bytes, width, height, created_at) VALUES (?1, 'image/png', ?2, 1, 1, 't')");
    // The bytes begin with a valid PNG signature and then break off, so a check of the signature
    // alone would accept them and the failure comes in decoding.
    st.bind(1, "bad").bind_blob(2, "\x89PNG\r\n\x1a\n broken");
    st.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st.reset();
    st.bind(1, "good").bind_blob(2, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    st.run();
    c.exec("INSERT INTO products (id, name, position, image_hash, created_at, updated_at) VALUES ('p', 'P', 1, 'bad', 't', 't')");
  }
  ok("file_open", {{"path", path}});
  // The open succeeds despite the broken image, and the entry simply has no thumbnail.
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].cover_thumb, std::nullopt);
  ok("file_close");
  // Points the product at the readable image. The next open must refresh the entry that was stored
  // without a thumbnail.
  db::Connection::open(path).exec("UPDATE products SET image_hash = 'good'");
  ok("file_open", {{"path", path}});
  auto thumb = recent::list_entries(shell().config_dir())[0].cover_thumb;
  ASSERT_TRUE(thumb);
  // The source image is a PNG, so the JPEG prefix shows that the thumbnail was encoded anew and
  // not copied.
  EXPECT_EQ(thumb->rfind("data:image/jpeg;base64,", 0), 0u);
}

TEST_F(FileCommands, SaveAsOfAReadOnlyFileFailsAndKeepsItOpen) {
  const std::string path = file("future.mosk");
  new_project(path);
  ok("file_close");
  // Version 90 lies above the supported 84, so the file opens read-only.
  db::Connection::open(path).exec("PRAGMA user_version = 90");
  ok("file_open", {{"path", path}});
  EXPECT_EQ(err("file_save_as", {{"newPath", file("future copy.mosk")}}),
            app_error("Sqlite", "sqlite error: attempt to write a readonly database"));
  // The failure must not cost the user the open project: the slot still names the original file.
  EXPECT_EQ(ok("file_current_path"), path);
}

TEST_F(FileCommands, OpenRefusesOtherDatabasesAndLeavesThemAlone) {
  const std::string path = file("other.db");
  {
    auto c = db::Connection::open(path);
    // This is a sound SQLite database with a version below 84 but without the project file tag, so
    // the version alone would make it look like an old project due for migration.
    c.exec("CREATE TABLE t (x); PRAGMA user_version = 3");
  }
  std::string before = read_bytes(path);
  Json e = err("file_open", {{"path", path}});
  EXPECT_EQ(e["tag"], "NotAMoskFile");
  // Comparing the bytes shows that the refusal came before any write, including changes to the
  // header.
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_FALSE(fs::exists(path + ".bak-v3"));
  EXPECT_TRUE(ok("file_current_path").is_null());
}

TEST_F(FileCommands, OlderFileIsMigratedRepairedAndItsSafetyCopyRemoved) {
  const std::string path = file("v60.mosk");
  make_project_file(path, 60);
  {
    auto c = db::Connection::open(path);
    // The two products are stored without reference codes, which opening has to fill in. The
    // presentation is there to be picked up by the version created on the way to 84.
    c.exec(
        "INSERT INTO presentations (id, name, position, is_default, created_at, updated_at) "
        "VALUES ('pr1', 'Main', 0, 1, 't', 't');"
        "INSERT INTO products (id, name, position, created_at, updated_at) VALUES "
        "('a', 'Tile', 1, 't', 't'), ('b', 'Sink', 2, 't', 't')");
  }
  Json reply = ok("file_open", {{"path", path}});
  EXPECT_EQ(reply["fileSchemaVersion"], 84);
  EXPECT_EQ(reply["project"]["name"], "Old house");
  // The safety copy exists just for the time of the migration and goes once that has succeeded.
  EXPECT_FALSE(fs::exists(path + ".bak-v60"));
  ok("file_close");
  EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
  // Codes are handed out in position order: Tile at 1 gets \"01\" and Sink at 2 gets \"02\", so
  // the counter checked next stands at 3.
  EXPECT_EQ(query_text(path, "SELECT group_concat(ref_code, ',') FROM (SELECT ref_code FROM products ORDER BY position)"),
            "01,02");
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'next_product_seq'"), "3");
  EXPECT_EQ(query_text(path, "SELECT presentation_id FROM versions WHERE name = 'V1'"), "pr1");
}

TEST_F(FileCommands, FailedMigrationKeepsTheSafetyCopyAndTheFileAtItsLastGoodStep) {
  const std::string path = file("v29.mosk");
  make_project_file(path, 29);
  {
    // Step 30 creates this table: the step fails.
    auto c = db::Connection::open(path);
    // CREATE TABLE fails when the name is taken, which makes step 30, the first one to run on this
    // file, break.
    c.exec("CREATE TABLE drawings (x)");
  }
  const std::string before = read_bytes(path);
  Json e = err("file_open", {{"path", path}});
  EXPECT_EQ(e["tag"], "Sqlite") << e.dump();
  ASSERT_TRUE(fs::exists(path + ".bak-v29"));
  // The copy was taken before the first step, so it equals the file as it was handed to file_open.
  EXPECT_EQ(read_bytes(path + ".bak-v29"), before);
  // The failed step must not advance the version; a file marked 30 without that step's changes
  // would skip them on the next open.
  EXPECT_EQ(query(path, "PRAGMA user_version"), 29);
  EXPECT_TRUE(ok("file_current_path").is_null());
}

TEST_F(FileCommands, NewerFileOpensReadOnlyWithoutRepairs) {
  const std::string path = file("future.mosk");
  new_project(path);
  ok("file_close");
  {
    auto c = db::Connection::open(path);
    // Removing the counter gives the repair step something to restore. It must still be missing at
    // the end, since a file from a newer schema is not to be written.
    c.exec("DELETE FROM meta WHERE key = 'next_product_seq'; PRAGMA user_version = 90");
  }
  Json reply = ok("file_open", {{"path", path}});
  EXPECT_EQ(reply["readOnly"], true);
  EXPECT_EQ(reply["readOnlyReason"], "schema_too_new");
  EXPECT_EQ(reply["fileSchemaVersion"], 90);
  EXPECT_EQ(reply["appSupportedMax"], 84);
  EXPECT_FALSE(fs::exists(path + ".bak-v90"));
  // The local variable hides the method of the same name, so the call needs this->.
  auto events = this->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "mosk:schema-too-new");
  EXPECT_EQ(events[0].payload, (Json{{"fileSchemaVersion", 90}, {"appSupportedMax", 84}}));
  ok("file_close");
  EXPECT_EQ(query(path, "SELECT count(*) FROM meta WHERE key = 'next_product_seq'"), 0);
  EXPECT_EQ(query(path, "PRAGMA user_version"), 90);
}

TEST_F(FileCommands, ChangesSinceCountsThroughTheCommand) {
  EXPECT_EQ(err("events_changes_since", {{"since", "2000-01-01T00:00:00+00:00"}})["tag"], "NoProjectOpen");
  new_project(file("ev.mosk"));
  // A blank value is refused after trimming, not read as the start of time.
  EXPECT_EQ(err("events_changes_since", {{"since", " \t"}}),
            app_error("Invalid", "invalid input: since must not be empty"));
  Json reply = ok("events_changes_since", {{"since", "2000-01-01T00:00:00+00:00"}});
  EXPECT_EQ(reply["since"], "2000-01-01T00:00:00+00:00");
  EXPECT_EQ(reply["watched"].size(), 11u);
  EXPECT_EQ(reply["watched"][0], (Json{{"area", "products"}, {"count", 0}}));
  EXPECT_EQ(reply["unwatched"], Json::array());
  // The period covers the file's whole life, yet the total is 0: seeding a new project does not
  // count as a change.
  EXPECT_EQ(reply["total_watched"], 0);
}

}  // namespace
}  // namespace mosk::testing
