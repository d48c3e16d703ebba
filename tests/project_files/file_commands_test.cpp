#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/harness.h"
#include "support/planted_files.h"
#include "support/project_fixture.h"
#include "project_files/project_files.h"
#include "db/project_conn.h"
#include "images/codec.h"
#include "images/resample.h"
#include "util/base64.h"
#include "json/writer.h"
#include "images/image_fixtures.h"
#include "platform/child_process.h"
#include "recent/store.h"
#include "state/project_access.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// The temporary files left in the folder of `path`.
std::set<std::string> temp_files_beside(const std::string& path) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
    std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.insert(name);
  }
  return names;
}

class FileCommands : public HarnessTest {
 protected:

  Json new_project(const std::string& path, const std::string& name = "Kitchen", Json language = nullptr) {
    return ok("file_new", {{"path", path}, {"name", name}, {"language", language}});
  }
};

// The eleven keys a new file is seeded with (migration steps add their own).
const std::string kSeedKeys =
    "SELECT count(*) FROM meta WHERE key IN ('schema_version', 'file_id', 'app_version_created', "
    "'app_version_modified', 'created_at', 'updated_at', 'next_product_seq', 'active_presentation_id', "
    "'active_scheme_id', 'exact_rounding_since', 'active_version_id')";

int64_t query(const std::string& path, const std::string& sql) {
  auto c = db::Connection::open(path);
  return c.query_int(sql);
}
std::string query_text(const std::string& path, const std::string& sql) {
  auto c = db::Connection::open(path);
  return c.query_text(sql);
}

// The database in a file as SQLite reads it: its identity, its schema and
// every row, as text (a copy made by SQLite holds the same, in pages of its
// own).
std::vector<std::string> database_as_read(const std::string& path) {
  auto c = db::Connection::open(path);
  std::vector<std::string> out{"user_version " + std::to_string(c.user_version()),
                               "application_id " + std::to_string(c.query_int("PRAGMA application_id"))};
  auto add = [&out](const std::string& head, const std::vector<std::string>& row) {
    std::string line = head;
    for (const auto& v : row) line += "|" + v;
    out.push_back(std::move(line));
  };
  for (const auto& row : rows(c, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name")) add("schema", row);
  for (const auto& table : column(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    for (const auto& row : rows(c, "SELECT * FROM \"" + table + "\"")) add(table, row);
  return out;
}

TEST_F(FileCommands, NewCreatesTheSeededFileAndRepliesWithItsDescription) {
  const std::string path = file("new house.mosk");
  write_bytes(path, "an old file that is replaced");
  write_bytes(path + "-wal", "stale journal of the old file");
  Json reply = new_project(path, "", " nb-NO ");

  std::vector<std::string> keys;
  for (auto& [k, v] : reply.items()) keys.push_back(k);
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
  EXPECT_EQ(reply["meta"]["created_at"], reply["project"]["created_at"]);
  EXPECT_EQ(ok("file_current_path"), path);

  ok("file_close");
  EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
  EXPECT_EQ(query(path, "PRAGMA application_id"), db::kProjectFileTag);
  EXPECT_EQ(query(path, kSeedKeys), 11);
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_version_id'"),
            query_text(path, "SELECT id FROM versions WHERE name = 'V1' AND ordinal = 1 AND status = 'current'"));
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_scheme_id'"),
            query_text(path, "SELECT id FROM schemes WHERE name = 'Default'"));
  EXPECT_EQ(query_text(path, "SELECT value FROM meta WHERE key = 'active_presentation_id'"),
            query_text(path, "SELECT presentation_id FROM versions"));
  EXPECT_EQ(query(path, "SELECT is_default FROM presentations WHERE name = 'Default'"), 1);
  EXPECT_EQ(query(path, "SELECT count(*) FROM local_user WHERE display_name = 'Solo'"), 1);
}

TEST_F(FileCommands, LanguageTagsThatAreNotUsableKeepTheDefault) {
  auto conn = project_at(db::migrations::supported_version());
  project_files::seed_new_project(conn, "L");
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "en"}, {"  de  ", "de"}, {"pt-BR", "pt-BR"}, {"x_y", "pt-BR"}, {"", "pt-BR"},
      {"   ", "pt-BR"}, {std::string(16, 'a'), std::string(16, 'a')}, {std::string(17, 'b'), std::string(16, 'a')},
      {"n\xC3\xA9", std::string(16, 'a')}, {"\tsv\n", "sv"},
  };
  for (const auto& [tag, stored] : cases) {
    SCOPED_TRACE(tag.value_or("(none)"));
    project_files::apply_project_language(conn, tag);
    EXPECT_EQ(conn.query_text("SELECT language FROM project"), stored);
  }
}

TEST_F(FileCommands, CloseOpenSaveAsAndCurrentPathFollowTheOpenFile) {
  EXPECT_TRUE(ok("file_current_path").is_null());
  EXPECT_TRUE(ok("file_close").is_null());
  const std::string path = file("a.mosk");
  Json created = new_project(path);
  ok("file_close");
  EXPECT_TRUE(ok("file_current_path").is_null());

  Json opened = ok("file_open", {{"path", path}});
  EXPECT_EQ(opened["project"], created["project"]);
  EXPECT_EQ(opened["meta"], created["meta"]);
  EXPECT_EQ(ok("file_current_path"), path);
  EXPECT_FALSE(fs::exists(path + ".bak-v84"));

  const std::string copy = file("it's a \"copy\" 'quoted'.mosk");
  Json saved = ok("file_save_as", {{"newPath", copy}});
  EXPECT_EQ(saved["path"], copy);
  EXPECT_EQ(saved["project"], created["project"]);
  EXPECT_EQ(saved["meta"]["file_id"], created["meta"]["file_id"]);
  EXPECT_EQ(ok("file_current_path"), copy);
  EXPECT_FALSE(fs::exists(file("it")));

  // The source was closed and is still whole.
  EXPECT_EQ(query(path, "SELECT count(*) FROM project"), 1);
  ok("file_close");
  EXPECT_EQ(query(copy, "PRAGMA user_version"), 84);
  EXPECT_EQ(query(copy, "SELECT count(*) FROM meta"), query(path, "SELECT count(*) FROM meta"));
}

// The repairs run when a file is opened, not on its save-as copy: the copy
// holds the project exactly as it stood.
TEST_F(FileCommands, SaveAsCopiesTheProjectWithoutRepairingIt) {
  const std::string path = file("a.mosk");
  new_project(path);
  state::with_conn(states().app, [](db::Connection& c) {
    c.exec("DELETE FROM meta WHERE key = 'next_product_seq'; DELETE FROM versions");
  });
  const std::string copy = file("b.mosk");
  ok("file_save_as", {{"newPath", copy}});
  ok("file_close");
  EXPECT_EQ(query(copy, "SELECT count(*) FROM meta WHERE key = 'next_product_seq'"), 0);
  EXPECT_EQ(query(copy, "SELECT count(*) FROM versions"), 0);
  // Opened again, it is repaired as every opened file is.
  ok("file_open", {{"path", copy}});
  ok("file_close");
  EXPECT_EQ(query(copy, "SELECT count(*) FROM meta WHERE key = 'next_product_seq'"), 1);
  EXPECT_EQ(query(copy, "SELECT count(*) FROM versions"), 1);
}

// A project file is staged under a temporary name beside it, which for a
// name of 241 bytes or more was longer than a folder entry allows: such a
// file could be neither made nor saved. 251 bytes is the longest name whose
// "-wal" still fits.
TEST_F(FileCommands, ProjectsWithTheLongestNamesAreMadeAndSaved) {
  const std::string first = file(std::string(246, 'a') + ".mosk"), copy = file(std::string(246, 'b') + ".mosk");
  ASSERT_EQ(fs::path(first).filename().string().size(), 251u);
  new_project(first);
  ok("products_create", {{"name", "Oak"}});
  ok("file_save_as", {{"newPath", copy}});
  ok("file_close");
  ok("file_open", {{"path", copy}});
  EXPECT_EQ(ok("products_list").size(), 1u);
  EXPECT_TRUE(temp_files_beside(copy).empty());
}

TEST_F(FileCommands, AnOpenProjectIsNeverReplacedOrDeleted) {
  const std::string first = file("first.mosk");
  const std::string second = file("second.mosk");
  new_project(first, "First");
  EXPECT_EQ(err("file_new", {{"path", second}, {"name", "Second"}}),
            app_error("AlreadyOpen", "a project is already open at " + first));
  EXPECT_FALSE(fs::exists(second));
  // The open file's own path: refused before anything on disk is touched.
  EXPECT_EQ(err("file_new", {{"path", first}, {"name", "Again"}})["tag"], "AlreadyOpen");
  // Opened a second time, the file is locked by the first connection.
  EXPECT_EQ(err("file_open", {{"path", first}}), app_error("Sqlite", "sqlite error: database is locked"));
  EXPECT_EQ(ok("file_current_path"), first);
  ok("file_close");
  EXPECT_EQ(ok("file_open", {{"path", first}})["project"]["name"], "First");
}

// With a project open, an open still checks the file it names, keeps its
// safety copy and brings it up to date; only putting it in place is refused.
TEST_F(FileCommands, WithAProjectOpenAnOpenRefusesOnlyAtTheEnd) {
  const std::string gone = file("gone.mosk");
  new_project(gone, "Gone");
  ok("file_close");
  fs::remove(gone);
  const std::string first = file("first.mosk");
  new_project(first, "First");

  EXPECT_EQ(err("file_open", {{"path", gone}}), app_error("Invalid", "invalid input: file not found: " + gone));
  ASSERT_EQ(ok("recent_list").size(), 1u);
  EXPECT_EQ(ok("recent_list")[0]["path"], first);

  const std::string other = file("other.db");
  db::Connection::open(other).exec("CREATE TABLE t (x)");
  EXPECT_EQ(err("file_open", {{"path", other}})["tag"], "NotAMoskFile");

  const std::string old = file("v60.mosk");
  make_project_file(old, 60);
  EXPECT_EQ(err("file_open", {{"path", old}}), app_error("AlreadyOpen", "a project is already open at " + first));
  EXPECT_EQ(query(old, "PRAGMA user_version"), 84);
  EXPECT_TRUE(fs::exists(old + ".bak-v60"));
  EXPECT_EQ(ok("file_current_path"), first);
}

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
  EXPECT_EQ(err("file_save_as", {{"newPath", file("x.mosk")}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(FileCommands, SaveAsReplacesAnExistingTargetAndItsStaleJournal) {
  const std::string path = file("src.mosk");
  const std::string target = file("target.mosk");
  write_bytes(target, "old bytes");
  write_bytes(target + "-journal", "a hot journal of some other database");
  new_project(path, "Src");
  EXPECT_EQ(ok("file_save_as", {{"newPath", target}})["project"]["name"], "Src");
  EXPECT_FALSE(fs::exists(target + "-journal"));
}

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
  EXPECT_EQ(err("file_open", Json::object()),
            "invalid args `path` for command `file_open`: command file_open missing required key path");
}

TEST_F(FileCommands, OpenedFilesGoFirstInTheRecentListAndMissingOnesLeaveIt) {
  auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& e : recent::list_entries(shell().config_dir())) out.push_back(e.path);
    return out;
  };
  const std::string a = file("a.mosk"), b = file("b.mosk");
  new_project(a, "Alpha");
  ok("file_save_as", {{"newPath", b}});
  EXPECT_EQ(paths(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].project_name, "Alpha");
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].cover_thumb, std::nullopt);
  ok("file_close");
  ok("file_open", {{"path", a}});
  EXPECT_EQ(paths(), (std::vector<std::string>{a, b}));
  ok("file_close");
  fs::remove(b);
  EXPECT_EQ(err("file_open", {{"path", b}})["tag"], "Invalid");
  EXPECT_EQ(paths(), (std::vector<std::string>{a}));
  // An unreachable place leaves the list alone.
  recent::record_recent_project(shell().config_dir(), "/mosk-unmounted-drive-7f3a/x.mosk", "X", std::nullopt);
  EXPECT_EQ(err("file_open", {{"path", "/mosk-unmounted-drive-7f3a/x.mosk"}})["tag"], "PathUnreachable");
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
    st.bind(1, "bad").bind_blob(2, "\x89PNG\r\n\x1a\n broken");
    st.run();
    st.reset();
    st.bind(1, "good").bind_blob(2, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    st.run();
    c.exec("INSERT INTO products (id, name, position, image_hash, created_at, updated_at) VALUES ('p', 'P', 1, 'bad', 't', 't')");
  }
  ok("file_open", {{"path", path}});
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].cover_thumb, std::nullopt);
  ok("file_close");
  db::Connection::open(path).exec("UPDATE products SET image_hash = 'good'");
  ok("file_open", {{"path", path}});
  auto thumb = recent::list_entries(shell().config_dir())[0].cover_thumb;
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->rfind("data:image/jpeg;base64,", 0), 0u);
}

// Puts one product with this picture into the closed project file.
void give_cover(const std::string& path, const std::vector<uint8_t>& png) {
  auto c = db::Connection::open(path);
  c.execute("DELETE FROM products");
  c.execute("INSERT INTO images (hash, mime, bytes, width, height, created_at) VALUES ('c', 'image/png', ?1, 1, 1, 't') "
            "ON CONFLICT (hash) DO UPDATE SET bytes = excluded.bytes",
            png);
  c.execute("INSERT INTO products (id, name, position, image_hash, created_at, updated_at) VALUES ('p', 'P', 1, 'c', 't', 't')");
}

// The thumbnail covers 96 x 96 and takes the centre. The whole picture was
// scaled first: a 474-byte 1 x 100,000 PNG took 15 s and 3 GB. Only the
// centre is computed now, giving the same thumbnail.
TEST_F(FileCommands, TheCoverThumbnailCostsOnlyTheThumbnail) {
  const std::string path = file("cover.mosk");
  new_project(path);
  ok("file_close");

  auto rgba = images::testing::pattern_rgba(120, 80, false);
  give_cover(path, images::encode_png_rgba(rgba.data(), 120, 80));
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  auto whole = images::resize_lanczos3(rgb.data(), 120, 80, 3, 144, 96);
  std::vector<uint8_t> centre;
  for (size_t y = 0; y < 96; ++y) centre.insert(centre.end(), whole.begin() + (y * 144 + 24) * 3, whole.begin() + (y * 144 + 120) * 3);
  auto jpeg = images::encode_jpeg_rgb(centre.data(), 96, 96, 75);
  {
    auto c = db::Connection::open(path);
    EXPECT_EQ(project_files::cover_thumb_data_url(c),
              "data:image/jpeg;base64," + base64_encode(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())));
  }

  auto column = images::testing::pattern_rgba(1, 100'000, false);
  give_cover(path, images::encode_png_rgba(column.data(), 1, 100'000));
  ChildProcess bounded([&]() -> int {
    // The address space this process has, plus 512 MiB.
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t size_kib = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) size_kib = std::stoul(line.substr(7));
    rlimit limit{(size_kib << 10) + (size_t{512} << 20), (size_kib << 10) + (size_t{512} << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    auto c = db::Connection::open(path);
    auto thumb = project_files::cover_thumb_data_url(c);
    return thumb && thumb->rfind("data:image/jpeg;base64,", 0) == 0 ? 0 : 1;
  });
  bounded.close_input();
  EXPECT_EQ(bounded.wait(), 0);
}

// The copy used to be written over the target after deleting it: a copy
// that then failed left the target at 0 bytes.
TEST_F(FileCommands, SaveAsOfAReadOnlyFileFailsAndKeepsItOpenAndTheTargetWhole) {
  const std::string path = file("future.mosk");
  const std::string target = file("future copy.mosk");
  write_bytes(target, "the user's earlier file");
  new_project(path);
  ok("file_close");
  db::Connection::open(path).exec("PRAGMA user_version = 90");
  ok("file_open", {{"path", path}});
  EXPECT_EQ(err("file_save_as", {{"newPath", target}}),
            app_error("Sqlite", "sqlite error: attempt to write a readonly database"));
  EXPECT_EQ(ok("file_current_path"), path);
  EXPECT_EQ(read_bytes(target), "the user's earlier file");
  EXPECT_EQ(temp_files_beside(target), std::set<std::string>{});
}

// The system cuts a name at a NUL: "victim.txt\0.mosk" reached victim.txt.
// Every path argument is refused with a NUL, before the disk is touched;
// project files also when they name no file (":memory:", "").
TEST_F(FileCommands, PathsWithANulOrNamingNoFileAreRefused) {
  const std::string victim = file("victim.txt");
  write_bytes(victim, "precious");
  const std::string cut = victim + std::string("\0.mosk", 6);
  EXPECT_EQ(err("file_new", {{"path", cut}, {"name", "N"}, {"language", nullptr}}),
            app_error("Sqlite", "sqlite error: nul byte found in provided data at position: " +
                                    std::to_string(victim.size())));
  for (const char* none : {":memory:", ""})
    EXPECT_EQ(err("file_new", {{"path", none}, {"name", "N"}, {"language", nullptr}}),
              app_error("Sqlite", "sqlite error: unable to open database file"));
  EXPECT_TRUE(ok("file_current_path").is_null());

  const std::string real = file("real.mosk");
  new_project(real);
  ok("file_close");
  // An open looks for the file first: a text that names no file is a file
  // not found, as a path with nothing behind it is, and not a database error.
  for (const std::string& none : {real + std::string("\0x", 2), std::string(), std::string(":memory:")})
    EXPECT_EQ(err("file_open", {{"path", none}}), app_error("Invalid", "invalid input: file not found: " + none));
  EXPECT_TRUE(ok("file_current_path").is_null());
  EXPECT_EQ(ok("recent_list").size(), 1u);
  ok("file_open", {{"path", real}});
  EXPECT_EQ(err("file_save_as", {{"newPath", cut}})["tag"], "Sqlite");
  EXPECT_EQ(ok("file_current_path"), real);
  EXPECT_EQ(read_bytes(victim), "precious");
  EXPECT_EQ(read_bytes(shell().config_dir() / "recent.json").find('\0'), std::string::npos);

  const Json nul_path = std::string("/tmp/x\0y", 8);
  EXPECT_EQ(err("recent_remove", {{"path", nul_path}}), app_error("Io", "io error: file name contained an unexpected NUL byte"));
  EXPECT_EQ(err("drag_out_cleanup", {{"thumbPath", nul_path}}), "io error: file name contained an unexpected NUL byte");
}

// "rel.mosk" was kept relative in the open path and the recent list, where
// it meant another file as soon as the working folder changed.
TEST_F(FileCommands, RelativeProjectPathsAreMadeAbsolute) {
  const std::string relative = fs::relative(file("rel.mosk"), fs::current_path()).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());
  Json reply = new_project(relative, "Rel");
  const std::string stored = reply["path"].get<std::string>();
  EXPECT_TRUE(fs::path(stored).is_absolute()) << stored;
  EXPECT_TRUE(fs::equivalent(stored, file("rel.mosk")));
  EXPECT_EQ(ok("file_current_path"), stored);
  EXPECT_EQ(recent::list_entries(shell().config_dir())[0].path, stored);
  EXPECT_EQ(temp_files_beside(stored), std::set<std::string>{});  // built beside it, then renamed
  ok("file_close");
  EXPECT_EQ(ok("file_open", {{"path", relative}})["path"], stored);
}

// Only a regular file, or a link (replaced, never followed), gives way to a
// new or copied project; a folder, a FIFO or a device stays.
TEST_F(FileCommands, OnlyAFileOrALinkIsReplaced) {
  const std::string folder = file("folder.mosk"), fifo = file("fifo.mosk"), link = file("link.mosk");
  const std::string linked = file("linked.txt");
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_bytes(linked, "not a project");
  fs::create_symlink(linked, link);

  EXPECT_EQ(err("file_new", {{"path", folder}, {"name", "N"}, {"language", nullptr}}),
            app_error("Invalid", "invalid input: could not replace existing file: Is a directory"));
  EXPECT_EQ(err("file_new", {{"path", fifo}, {"name", "N"}, {"language", nullptr}}),
            app_error("Invalid", "invalid input: could not replace existing file: not a regular file"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));

  new_project(link, "Linked");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(linked), "not a project");
  EXPECT_EQ(err("file_save_as", {{"newPath", folder}})["tag"], "Io");
  EXPECT_EQ(err("file_save_as", {{"newPath", fifo}})["tag"], "Io");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(ok("file_current_path"), link);
  EXPECT_EQ(temp_files_beside(link), std::set<std::string>{});

  fs::create_symlink(linked, file("second link.mosk"));
  ok("file_save_as", {{"newPath", file("second link.mosk")}});
  EXPECT_FALSE(fs::is_symlink(file("second link.mosk")));
  EXPECT_EQ(read_bytes(linked), "not a project");
}

// A copy renamed over the open file's own journal would be taken for it.
TEST_F(FileCommands, SaveAsRefusesTheOpenFilesJournals) {
  const std::string path = file("j.mosk");
  new_project(path);
  const Json refused = app_error("Invalid", "invalid input: Save As target is a journal file of the open project.");
  for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_EQ(err("file_save_as", {{"newPath", path + suffix}}), refused);
  fs::create_symlink(path + "-wal", file("to wal.mosk"));
  if (fs::exists(path + "-wal")) {
    EXPECT_EQ(err("file_save_as", {{"newPath", file("to wal.mosk")}}), refused);
  }
  EXPECT_EQ(ok("file_current_path"), path);
  ok("project_rename", {{"newName", "Still works"}});
}

// The new file is built under a temporary name and renamed into place: a
// kill part-way left a file that could never be opened (and each later open
// left a safety copy and failed). Now the path holds nothing or a whole
// project, whenever the program dies.
TEST_F(FileCommands, NewFileKilledPartWayLeavesNothingOrAWholeProject) {
  const auto exe = fs::read_symlink("/proc/self/exe").parent_path() / "mosk";
  if (!fs::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
  int whole = 0, nothing = 0;
  for (int delay_ms = 0; delay_ms < 120; delay_ms += 8) {
    SCOPED_TRACE(delay_ms);
    const std::string path = file("killed-" + std::to_string(delay_ms) + ".mosk");
    ChildProcess mosk({exe.string(), "--stdio", "--config-dir", (root() / "killed-config").string()});
    mosk.send(Json{{"id", 1}, {"cmd", "file_new"}, {"args", {{"path", path}, {"name", "K"}, {"language", nullptr}}}}.dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(mosk.pid(), SIGKILL);
    mosk.wait();
    if (!fs::exists(path)) {
      ++nothing;
      continue;
    }
    ++whole;
    EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
    EXPECT_EQ(query_text(path, "SELECT name FROM project"), "K");
  }
  EXPECT_GT(whole + nothing, 0);
}

// Saving as (or making a new file at) one of the program's own stores or
// settings answered ok and replaced it: the settings and the cloud cut-out
// key were gone, captures failed and the inbox did not open again. Nothing
// inside the configuration folder is a project's place, under any spelling.
TEST_F(FileCommands, NoProjectFileIsWrittenIntoTheConfigurationFolder) {
  const fs::path config = config_dir();
  fs::create_directories(config / "library");
  fs::create_directory_symlink(config, root() / "linked-config");
  const std::vector<fs::path> own = {config / "library" / "local-inbox.db", config / "credentials.json",
                                     config / "settings.json", config / "global_search.db"};
  std::vector<std::string> before;
  for (const auto& file : own) {
    if (!fs::exists(file)) write_bytes(file.string(), "the program's own " + file.filename().string());
    before.push_back(read_bytes(file.string()));
  }
  std::vector<std::string> targets;
  for (const auto& file : own) targets.push_back(file.string());
  targets.push_back((config / "library" / "new.mosk").string());
  targets.push_back((root() / "linked-config" / "settings.json").string());
  targets.push_back((config / ".." / "config" / "credentials.json").string());

  const std::string open = file("open.mosk");
  new_project(open);
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const Json refused = app_error(
        "Invalid", "invalid input: a project file cannot be written into the program's configuration folder: " + target);
    EXPECT_EQ(err("file_save_as", {{"newPath", target}}), refused);
    EXPECT_EQ(ok("file_current_path"), open);
    ok("file_close");
    EXPECT_EQ(err("file_new", {{"path", target}, {"name", "K"}, {"language", nullptr}}), refused);
    ok("file_open", {{"path", open}});
  }
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(read_bytes(own[i].string()), before[i]) << own[i];
  EXPECT_FALSE(fs::exists(config / "library" / "new.mosk"));
  for (const auto& folder : {config, config / "library"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  // A folder beside it whose name merely begins the same is no part of it.
  fs::create_directories(root() / "config-copies");
  ok("file_save_as", {{"newPath", (root() / "config-copies" / "p.mosk").string()}});
}

// Killed writes left "<target>.tmp-<pid>-<n>" and its journals beside the
// target and nothing removed them (50 kills of a save-as left 20 copies,
// about 1 GB): the next write staged into the folder removes those of
// processes that are gone, whichever project file they were for.
TEST_F(FileCommands, StagingRemovesTheStaleStagedFilesOfItsFolder) {
  const std::string target = file("kept.mosk");
  const std::string gone = "2147483646", alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {target + ".tmp-" + gone + "-0", target + ".tmp-" + gone + "-0-wal",
                                          target + ".tmp-" + gone + "-0-journal", target + ".tmp-" + gone + "-7-shm",
                                          file("other.mosk.tmp-" + gone + "-0"),
                                          file("other.mosk.tmp-" + gone + "-0-journal")};
  const std::vector<std::string> kept = {target + ".tmp-" + alive + "-1", file("notes.txt.tmp-" + gone + "-0"),
                                         target + ".tmp-" + gone + "-x"};
  for (const auto& p : stale) write_bytes(p, "x");
  for (const auto& p : kept) write_bytes(p, "x");
  new_project(target);
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  ok("file_close");

  // Saving under another name stages beside that name.
  const std::string copy = file("copy.mosk");
  const std::string copy_stale = copy + ".tmp-" + gone + "-3";
  write_bytes(copy_stale, "x");
  write_bytes(copy_stale + "-wal", "x");
  ok("file_open", {{"path", target}});
  ok("file_save_as", {{"newPath", copy}});
  EXPECT_FALSE(fs::exists(copy_stale));
  EXPECT_FALSE(fs::exists(copy_stale + "-wal"));
}

// Calls sent down one bridge ran in any order, the file commands too: creates
// sent before a close and an open landed in the other file, and a close sent
// right after file_new answered before the file was open. The file commands
// now wait for the calls before them and hold back the calls after them.
TEST_F(FileCommands, FileCommandsOnABridgeStartInTheirPlace) {
  const std::string a = file("a.mosk"), b = file("b.mosk"), c = file("c.mosk");
  new_project(b);
  ok("file_close");
  new_project(a);
  std::vector<std::string> lines;
  int id = 0;
  const auto send = [&](const std::string& cmd, Json args) {
    lines.push_back(Json{{"id", ++id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
  };
  for (int i = 0; i < 150; ++i) send("products_create", {{"name", "A" + std::to_string(i)}});
  send("file_close", Json::object());
  send("file_open", {{"path", b}});
  for (int i = 0; i < 40; ++i) send("products_create", {{"name", "B" + std::to_string(i)}});
  send("file_close", Json::object());
  send("file_new", {{"path", c}, {"name", "C"}});
  send("file_close", Json::object());
  int answered = 0;
  for (const std::string& text : bridge(lines)) {
    const Json line = Json::parse(text);
    if (line.contains("event")) continue;
    ++answered;
    EXPECT_TRUE(line.contains("ok")) << text;
  }
  EXPECT_EQ(answered, id);
  EXPECT_EQ(query(a, "SELECT count(*) FROM products WHERE name LIKE 'A%'"), 150);
  EXPECT_EQ(query(a, "SELECT count(*) FROM products WHERE name LIKE 'B%'"), 0);
  EXPECT_EQ(query(b, "SELECT count(*) FROM products WHERE name LIKE 'B%'"), 40);
  EXPECT_EQ(query(b, "SELECT count(*) FROM products WHERE name LIKE 'A%'"), 0);
  // The close after file_new closed the new file.
  EXPECT_TRUE(ok("file_current_path").is_null());
}

// The safety copy is made for any file below the current version, before
// the identity check; a refused open keeps it, as every failed open does.
TEST_F(FileCommands, OpenRefusesOtherDatabasesAndLeavesThemAlone) {
  const std::string path = file("other.db");
  {
    auto c = db::Connection::open(path);
    c.exec("CREATE TABLE t (x); PRAGMA user_version = 3");
  }
  std::string before = read_bytes(path);
  Json e = err("file_open", {{"path", path}});
  EXPECT_EQ(e["tag"], "NotAMoskFile");
  EXPECT_EQ(read_bytes(path), before);
  ASSERT_TRUE(fs::exists(path + ".bak-v3"));
  EXPECT_EQ(database_as_read(path + ".bak-v3"), database_as_read(path));
  EXPECT_TRUE(ok("file_current_path").is_null());
}

TEST_F(FileCommands, OlderFileIsMigratedRepairedAndItsSafetyCopyRemoved) {
  const std::string path = file("v60.mosk");
  make_project_file(path, 60);
  {
    auto c = db::Connection::open(path);
    c.exec(
        "INSERT INTO presentations (id, name, position, is_default, created_at, updated_at) "
        "VALUES ('pr1', 'Main', 0, 1, 't', 't');"
        "INSERT INTO products (id, name, position, created_at, updated_at) VALUES "
        "('a', 'Tile', 1, 't', 't'), ('b', 'Sink', 2, 't', 't')");
  }
  Json reply = ok("file_open", {{"path", path}});
  EXPECT_EQ(reply["fileSchemaVersion"], 84);
  EXPECT_EQ(reply["project"]["name"], "Old house");
  EXPECT_FALSE(fs::exists(path + ".bak-v60"));
  ok("file_close");
  EXPECT_EQ(query(path, "PRAGMA user_version"), 84);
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
    c.exec("CREATE TABLE drawings (x)");
  }
  const std::string before = read_bytes(path);
  Json e = err("file_open", {{"path", path}});
  EXPECT_EQ(e["tag"], "Sqlite") << e.dump();
  ASSERT_TRUE(fs::exists(path + ".bak-v29"));
  write_bytes(file("before.mosk"), before);
  EXPECT_EQ(database_as_read(path + ".bak-v29"), database_as_read(file("before.mosk")));
  EXPECT_EQ(query(path, "PRAGMA user_version"), 29);
  EXPECT_TRUE(ok("file_current_path").is_null());
}

// The safety copy was written in place: a kill left a torn copy SQLite could
// not read, and a link at its name got the copy written into its target. It
// is made under a temporary name, flushed and renamed once whole, and what a
// copy killed before its rename left beside it is removed.
TEST_F(FileCommands, TheSafetyCopyAppearsOnlyWhole) {
  const std::string path = file("v29.mosk");
  make_project_file(path, 29);
  {
    auto c = db::Connection::open(path);
    c.exec("CREATE TABLE drawings (x)");  // step 30 fails, so the copy stays
  }
  const std::string before = read_bytes(path);
  const std::string copy = path + ".bak-v29";
  write_bytes(copy + ".tmp-2147483646-0", before.substr(0, before.size() / 3));  // a copy killed part-way
  {
    PlantedFile planted(Planted::Link, copy, root() / "victim");
    EXPECT_EQ(err("file_open", {{"path", path}})["tag"], "Sqlite");
    EXPECT_TRUE(planted.untouched());
  }
  EXPECT_TRUE(is_plain_file(copy));
  write_bytes(file("before.mosk"), before);
  EXPECT_EQ(database_as_read(copy), database_as_read(file("before.mosk")));
  EXPECT_EQ(temp_files_beside(path), std::set<std::string>{});

  // A torn copy an earlier run left under the name is replaced by a whole one.
  write_bytes(copy, before.substr(0, before.size() / 2));
  write_bytes(file("now.mosk"), read_bytes(path));
  EXPECT_EQ(err("file_open", {{"path", path}})["tag"], "Sqlite");
  EXPECT_EQ(database_as_read(copy), database_as_read(file("now.mosk")));
  EXPECT_EQ(query_text(copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(temp_files_beside(path), std::set<std::string>{});
}

TEST_F(FileCommands, NewerFileOpensReadOnlyWithoutRepairs) {
  const std::string path = file("future.mosk");
  new_project(path);
  ok("file_close");
  {
    auto c = db::Connection::open(path);
    c.exec("DELETE FROM meta WHERE key = 'next_product_seq'; PRAGMA user_version = 90");
  }
  Json reply = ok("file_open", {{"path", path}});
  EXPECT_EQ(reply["readOnly"], true);
  EXPECT_EQ(reply["readOnlyReason"], "schema_too_new");
  EXPECT_EQ(reply["fileSchemaVersion"], 90);
  EXPECT_EQ(reply["appSupportedMax"], 84);
  EXPECT_FALSE(fs::exists(path + ".bak-v90"));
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
  EXPECT_EQ(err("events_changes_since", {{"since", " \t"}}),
            app_error("Invalid", "invalid input: since must not be empty"));
  Json reply = ok("events_changes_since", {{"since", "2000-01-01T00:00:00+00:00"}});
  EXPECT_EQ(reply["since"], "2000-01-01T00:00:00+00:00");
  EXPECT_EQ(reply["watched"].size(), 11u);
  EXPECT_EQ(reply["watched"][0], (Json{{"area", "products"}, {"count", 0}}));
  EXPECT_EQ(reply["unwatched"], Json::array());
  EXPECT_EQ(reply["total_watched"], 0);
}

}  // namespace
}  // namespace mosk::testing
