// The cross-project index: its store, re-indexing a project when its file
// changed (the open project through its own connection), and the query over
// the recent-projects list.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/project_conn.h"
#include "global_search/store.h"
#include "recent/store.h"
#include "search/pdf_text_cache.h"
#include "support/harness.h"
#include "support/search_builders.h"
#include "support/seeded_project.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Works on a bare state object and a temporary directory, without the command harness. A test that
// needs an older or foreign file writes it first, then calls open(), and reads the outcome from
// state_ and log_.
class GlobalSearchStoreTest : public ::testing::Test {
 protected:
  // The new-store test doesn't create this directory, so open_store is expected to do it.
  fs::path config() const { return dir_.path() / "config"; }
  std::string store_path() const { return (config() / "global_search.db").string(); }
  // Opens the store and keeps what it wrote to stderr in log_, so a test can compare the exact
  // line.
  void open() {
    ::testing::internal::CaptureStderr();
    try {
      global_search::open_store(state_, config());
    } catch (...) {
      // The capture has to end on the failing path too: googletest allows one stderr capture at a
      // time, and the refusal test calls open() again after an exception.
      log_ = ::testing::internal::GetCapturedStderr();
      throw;
    }
    log_ = ::testing::internal::GetCapturedStderr();
  }
  // A store file left at version 1 by an earlier build, then `sql` run on it.
  void version_one_store(const std::string& sql) {
    // SQLite creates a missing database file but not its parent directory.
    fs::create_directories(config());
    auto c = db::Connection::open(store_path());
    // The range from begin() to begin() + 1 holds just the first schema step, so the migration
    // stops at version 1 while using the real step.
    std::vector<db::migrations::Step> first(global_search::schema_steps().begin(),
                                            global_search::schema_steps().begin() + 1);
    global_search::migrate_to_current(c, first);
    c.exec(sql);
  }
  // Declared before state_, so it is destroyed after it: the store's connection goes before the
  // directory does.
  TempDir dir_;
  state::GlobalSearchState state_;
  std::string log_;
};

TEST_F(GlobalSearchStoreTest, ANewStoreIsStampedAtVersionTwo) {
  open();
  // The size is taken after open() returns, so the logged figure has to match the file with its
  // schema already written.
  EXPECT_EQ(log_, "[global_search] opened " + store_path() + " (" + std::to_string(fs::file_size(store_path())) +
                      " bytes)\n");
  auto& c = *state_.value;
  // SQLite keeps the application id big-endian at bytes 68 to 71 of the file header. Reading the
  // raw file shows the stamp reached the main file and not just the write-ahead log.
  EXPECT_EQ(read_bytes(store_path()).substr(68, 4), "MOSG");
  EXPECT_EQ(c.user_version(), 2);
  // Sorting by cid makes the column order part of the check. unread_pdf_count comes last, where a
  // column added to an existing table ends up.
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('indexed_projects') ORDER BY cid"),
            (std::vector<std::string>{"path", "project_name", "file_size", "file_mtime", "indexed_at",
                                      "unread_pdf_count"}));
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('search_index') ORDER BY cid"),
            (std::vector<std::string>{"project_path", "kind", "ref_id", "title", "context", "landing_json",
                                      "primary_text", "secondary_text"}));
}

TEST_F(GlobalSearchStoreTest, AVersionOneStoreGainsTheUnreadCount) {
  // The INSERT names no columns, so its five values must match the version 1 table exactly. The
  // sixth column comes with the second step and reads 0 for this old row.
  version_one_store("INSERT INTO indexed_projects VALUES ('/p.mosk', 'P', 1, 't', 'i')");
  open();
  EXPECT_EQ(state_.value->user_version(), 2);
  EXPECT_EQ(rows(*state_.value, "SELECT path, unread_pdf_count FROM indexed_projects"),
            (std::vector<std::vector<std::string>>{{"/p.mosk", "0"}}));
}

TEST_F(GlobalSearchStoreTest, AFailingSecondStepLeavesVersionOneAndForeignFilesAreRefused) {
  // Adding the column by hand while the file still says version 1 makes the second step fail on a
  // duplicate column.
  version_one_store("ALTER TABLE indexed_projects ADD COLUMN unread_pdf_count INTEGER");
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("duplicate column name: unread_pdf_count"), std::string::npos) << e.what();
  }
  // A fresh connection reads the version from disk: the failed step must not have raised it.
  EXPECT_EQ(db::Connection::open(store_path()).user_version(), 1);

  // One file to refuse: the SQL that builds it and the exact error message expected.
  struct Case {
    std::string sql;
    std::string message;
  };
  // 1297044304 is 0x4D4F5350, which differs from the store's id in the last byte. 1297044295 is
  // 0x4D4F5347, the right id, so the second file passes that check and is refused for version 3
  // being above 2.
  for (const Case& k : std::vector<Case>{
           {"PRAGMA application_id = 1297044304; CREATE TABLE t (x);",
            "invalid input: not a Mosk global-search DB (application_id 0x4D4F5350, expected 0x4D4F5347)"},
           {"PRAGMA application_id = 1297044295; PRAGMA user_version = 3; CREATE TABLE t (x);",
            "invalid input: global-search DB schema 3 is newer than this build supports (2)"}}) {
    // Clearing the whole directory also removes any journal or log files next to the previous
    // database.
    fs::remove_all(config());
    fs::create_directories(config());
    // The temporary connection is destroyed at the end of this statement, so the file is closed
    // before its bytes are read.
    db::Connection::open(store_path()).exec(k.sql);
    const std::string before = read_bytes(store_path());
    try {
      open();
      ADD_FAILURE() << "opened";
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), k.message);
    }
    EXPECT_FALSE(state_.value.has_value());
    // Refusing a file must leave it byte for byte as it was, with no stamp or migration written
    // first.
    EXPECT_EQ(read_bytes(store_path()), before);
  }
}

// Runs the commands through the harness with the cross-project store already open. The PDF text
// cache stays closed until a test calls open_cache(), which changes how attachments are counted.
class GlobalSearchTest : public HarnessTest {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    global_search::open_store(states().global_search, config_dir());
    ::testing::internal::GetCapturedStderr();
  }
  void open_cache() {
    ::testing::internal::CaptureStderr();
    pdf_text_cache::open_store(states().pdf_text_cache, config_dir());
    ::testing::internal::GetCapturedStderr();
  }
  // A closed project file made from the seeded template.
  std::string project_file(const std::string& name, const std::function<void(db::Connection&)>& fill = {}) {
    // The template bytes are written first and then edited through a connection that ends with
    // this function, so the caller gets a path no test connection holds open.
    const std::string path = file(name);
    write_bytes(path, seeded_project_bytes());
    auto c = db::open_conn(path);
    // The default argument is an empty std::function, and calling one throws.
    if (fill) fill(c);
    return path;
  }
  void change(const std::string& path, const std::function<void(db::Connection&)>& fill) {
    auto c = db::open_conn(path);
    fill(c);
  }
  // Takes pairs of path and project name. Every entry gets the same opened_at, so the order of the
  // query's groups can't come from the times.
  void recent(const std::vector<std::pair<std::string, std::string>>& projects) {
    std::vector<records::RecentEntry> entries;
    for (const auto& [path, name] : projects) {
      records::RecentEntry e;
      e.path = path;
      e.project_name = name;
      e.opened_at = "2025-01-01T00:00:00+00:00";
      entries.push_back(e);
    }
    recent::save_entries(recent::recent_json_path(config_dir()), entries);
  }
  // Returns the whole answer because some tests expect failure: value is true or false for a
  // finished call and the error object otherwise.
  Answer reindex(const std::string& path, const std::string& name = "Project") {
    return call("global_search_reindex_if_stale", {{"path", path}, {"projectName", name}});
  }
  Json query(const std::string& q) { return ok("global_search_query", {{"query", q}}); }
  db::Connection& store() { return *states().global_search.value; }
  std::vector<std::vector<std::string>> stored(const std::string& sql) { return rows(store(), sql); }
  // Moves the file's modification time by a second, its size unchanged.
  void touch(const std::string& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); }
};

TEST_F(GlobalSearchTest, AProjectIsIndexedOnceUntilItsFileChanges) {
  const std::string path = project_file("a.mosk", [](db::Connection& c) { insert_row(c, "products", {{"name", "Oak floor"}}); });
  clock().set("2025-02-01T12:00:00Z");
  EXPECT_EQ(reindex(path, "Villa").value, true);
  const auto first = stored("SELECT path, project_name, file_size, indexed_at, unread_pdf_count FROM indexed_projects");
  EXPECT_EQ(first, (std::vector<std::vector<std::string>>{
                       {path, "Villa", std::to_string(fs::file_size(path)), "2025-02-01T12:00:00+00:00", "0"}}));
  // Size and modification time still match the stored row, so nothing is indexed.
  EXPECT_EQ(reindex(path, "Villa").value, false);
  // The size stays the same, so the modification time alone must make the project stale.
  touch(path);
  clock().set("2025-02-02T12:00:00Z");
  EXPECT_EQ(reindex(path, "Renamed").value, true);
  EXPECT_EQ(stored("SELECT project_name, indexed_at FROM indexed_projects"),
            (std::vector<std::vector<std::string>>{{"Renamed", "2025-02-02T12:00:00+00:00"}}));
  // kind is stored as JSON text, so the quotes are part of the value.
  EXPECT_EQ(stored("SELECT title, kind, context FROM search_index WHERE title = 'Oak floor'"),
            (std::vector<std::vector<std::string>>{{"Oak floor", "\"product\"", "NULL"}}));
  // Replaced, not added to.
  EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM search_index WHERE title = 'Oak floor'"), 1);

  // Gone, or on a drive that is not there: false, the old rows stay.
  fs::remove(path);
  EXPECT_EQ(reindex(path).value, false);
  // The path was never indexed either, and the count below shows that the call adds no row for it.
  EXPECT_EQ(reindex("/mosk-no-such-drive/a.mosk").value, false);
  EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM indexed_projects"), 1);
}

TEST_F(GlobalSearchTest, AFileThatIsNoProjectFailsAndKeepsThePreviousRows) {
  const std::string path = project_file("a.mosk", [](db::Connection& c) { insert_row(c, "products", {{"name", "Kept"}}); });
  ASSERT_EQ(reindex(path).value, true);
  const auto before = stored("SELECT * FROM indexed_projects");
  // The new text changes the file's size, so the call gets past the staleness check and fails on
  // reading the file as a database.
  write_bytes(path, "not a database at all, just some text");
  Answer a = reindex(path);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value["tag"], "Sqlite");
  // This compares the stored size and time as well: the row still describes the old file, so the
  // broken one isn't recorded as indexed.
  EXPECT_EQ(stored("SELECT * FROM indexed_projects"), before);
  EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM search_index WHERE title = 'Kept'"), 1);

  states().global_search.value.reset();
  // With the store closed a missing file still answers false, so the file is looked at before the
  // store. The existing file in the next call gives the error.
  EXPECT_EQ(reindex(file("gone.mosk")).value, false);
  EXPECT_EQ(reindex(path).value,
            app_error("GlobalSearchUnavailable", "global search store unavailable: the global search store is not open"));
  // A blank query fails as well here, though with an open store it gives an empty result: the
  // store is checked first.
  EXPECT_EQ(err("global_search_query", {{"query", " "}}),
            app_error("GlobalSearchUnavailable", "global search store unavailable: the global search store is not open"));
}

TEST_F(GlobalSearchTest, AttachmentsWithoutTextAreCountedAndPagesIndexed) {
  auto fill = [](db::Connection& c) {
    const std::string kase = insert_row(c, "byggesak_cases", {{"id", "case"}, {"name", "Garage"}});
    // Three attachments over two hashes, so counting by attachment and counting by hash give
    // different numbers.
    for (const char* hash : {"h-text", "h-scan", "h-text"}) {
      const std::string slot = insert_row(c, "byggesak_slots", {{"case_id", kase}, {"title", std::string("Slot ") + hash}});
      current_attachment(c, slot, hash, std::string(hash) + ".pdf");
    }
  };
  const std::string closed = project_file("closed.mosk", fill);
  ASSERT_EQ(reindex(closed).value, true);
  // With no cache open, no attachment has known text. The count is 3 and not 2, because the
  // repeated hash counts for each attachment.
  EXPECT_EQ(stored("SELECT unread_pdf_count FROM indexed_projects"), (std::vector<std::vector<std::string>>{{"3"}}));

  open_cache();
  // Of four pages, 0 and 3 have text, 1 is blank and 2 is not listed.
  ok("pdf_text_cache_store", {{"hash", "h-text"}, {"pageCount", 4},
                              {"pages", {{{"page_index", 0}, {"text", "roof"}}, {{"page_index", 1}, {"text", " "}},
                                         {{"page_index", 3}, {"text", "beam"}}}}});
  // An entry without pages means the file was read and had no text, so it must not count as
  // unread.
  ok("pdf_text_cache_store", {{"hash", "h-scan"}, {"pageCount", 1}, {"pages", Json::array()}});
  // A second file is needed: closed.mosk has not changed since it was indexed, and filling the
  // cache doesn't touch it.
  const std::string cached = project_file("cached.mosk", fill);
  ASSERT_EQ(reindex(cached).value, true);
  EXPECT_EQ(stored("SELECT unread_pdf_count FROM indexed_projects WHERE path = '" + cached + "'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  auto pages = stored("SELECT ref_id, title, context, landing_json, primary_text, secondary_text FROM search_index "
                      "WHERE kind = '\"permit_attachment_text\"' AND project_path = '" + cached + "' ORDER BY rowid");
  // Two pages with text times two attachments of h-text gives 4; h-scan adds none.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0][0], "h-text:0");
  // The reference is the hash and the zero-based page index. Skipped pages don't shift the
  // numbering, so the second row is page 3.
  EXPECT_EQ(pages[1][0], "h-text:3");
  EXPECT_EQ(pages[0][1], "h-text.pdf");
  EXPECT_EQ(pages[0][2], "Garage . Slot h-text");
  EXPECT_EQ(pages[1][4], "beam");
  EXPECT_EQ(pages[1][5], "");
  // The landing data carries the same page index, so a hit can lead to the page it was found on.
  EXPECT_NE(pages[1][3].find(R"("section_id":null,"view":"checklist","page_index":3})"), std::string::npos) << pages[1][3];
  EXPECT_EQ(pages[2][0], "h-text:0");  // the file attached twice gives its pages twice
}

TEST_F(GlobalSearchTest, TwoSpellingsOfOnePathAreTwoProjects) {
  const std::string path = project_file("a.mosk");
  // The extra "/./" leads to the same file, but paths are compared as text and not resolved.
  const std::string other = root().string() + "/./a.mosk";
  EXPECT_EQ(reindex(path).value, true);
  EXPECT_EQ(reindex(other).value, true);
  EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM indexed_projects"), 2);
  EXPECT_EQ(count(store(), "SELECT COUNT(DISTINCT project_path) FROM search_index"), 2);
  // Indexed again, each path loses exactly its own rows, also when the
  // other's rows were written after them.
  const int64_t each = count(store(), "SELECT COUNT(*) FROM search_index") / 2;
  touch(path);
  // Both spellings share one file, so a single touch makes both stale; the touch inside the loop
  // prepares the next turn. The third turn replaces the rows of path after those of other were
  // written.
  for (const auto& p : {path, other, path}) {
    EXPECT_EQ(reindex(p).value, true);
    touch(path);
    EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM search_index WHERE project_path = '" + path + "'"), each);
    EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM search_index WHERE project_path = '" + other + "'"), each);
  }
}

TEST_F(GlobalSearchTest, TheOpenProjectIsReadThroughItsOwnConnectionWithItsUnsavedEdits) {
  const std::string path = open_seeded("open.mosk");
  recent({{path, "Open"}});
  ok("search_project", {{"query", "zebra"}});  // the in-project index notes edits from here on
  ok("products_create", {{"name", "Zebra rug"}});
  // Being open and in the recent list isn't enough; the status depends on a stored index.
  EXPECT_EQ(query("zebra")["groups"][0]["status"], (Json{{"status", "not_indexed"}}));
  ASSERT_EQ(reindex(path).value, true);
  EXPECT_EQ(reindex(path).value, false);
  Json searched = query("zebra")["groups"][0]["status"];
  EXPECT_EQ(searched["status"], "searched");
  EXPECT_EQ(searched["hits"][0]["title"], "Zebra rug");

  // An edit sits in the write-ahead log: the file looks the same, the
  // project's hits are stale until it is indexed again.
  ok("products_create", {{"name", "Zebra lamp"}});
  Json stale = query("zebra")["groups"][0]["status"];
  EXPECT_EQ(stale["status"], "stale");
  // Hits come from the stored rows, so the total is still 1: the lamp is missing until the next
  // indexing.
  EXPECT_EQ(stale["total"], 1);
  EXPECT_EQ(reindex(path).value, true);
  EXPECT_EQ(query("zebra")["groups"][0]["status"]["total"], 2);

  // Searching inside the project clears its notes of the edits; that is no
  // edit, and the cross-project index still holds the project as it is.
  ok("search_project", {{"query", "zebra"}});
  EXPECT_EQ(query("zebra")["groups"][0]["status"]["status"], "searched");
  EXPECT_EQ(reindex(path).value, false);
}

TEST_F(GlobalSearchTest, TheQueryTellsEveryProjectsStatusInListOrder) {
  auto products = [](int n, const std::string& name) {
    // Captures by copy, because n and name are gone by the time project_file calls the returned
    // function.
    return [=](db::Connection& c) {
      for (int i = 0; i < n; ++i) insert_row(c, "products", {{"name", name + " " + std::to_string(i)}});
    };
  };
  // 25 matches exceed the 20 hits a group returns, so the total and the list differ.
  const std::string many = project_file("many.mosk", products(25, "match"));
  const std::string none = project_file("none.mosk", products(1, "other"));
  const std::string unread = project_file("unread.mosk", [](db::Connection& c) {
    const std::string kase = insert_row(c, "byggesak_cases", {{"name", "C"}});
    for (int i = 0; i < 2; ++i)
      current_attachment(c, insert_row(c, "byggesak_slots", {{"case_id", kase}, {"title", "S"}}), "h", "f.pdf");
  });
  const std::string stale = project_file("stale.mosk", products(1, "match"));
  const std::string never = project_file("never.mosk");
  // Sink is inserted first and matches by its ref_code alone, so insertion order can't explain the
  // title match ranking above it.
  const std::string ranked = project_file("ranked.mosk", [](db::Connection& c) {
    insert_row(c, "products", {{"name", "Sink"}, {"ref_code", "match"}});
    insert_row(c, "products", {{"name", "match shelf"}});
  });
  // never is left out on purpose, to get the not_indexed status.
  for (const auto& p : {many, none, unread, stale, ranked}) ASSERT_EQ(reindex(p).value, true) << p;
  touch(stale);
  // Only a path, with no file written. Its directory exists, which sets it apart from the missing
  // drive in the list below.
  const std::string gone = file("gone.mosk");
  recent({{ranked, "Ranked"}, {gone, "Gone"}, {"/mosk-no-such-drive/x.mosk", "Away"}, {never, "Never"},
          {none, "None"}, {unread, "Unread"}, {stale, "Stale"}, {many, "Many"}});

  Json result = query("match");
  EXPECT_EQ(result["query"], "match");
  std::vector<std::string> names;
  for (const auto& g : result["groups"]) names.push_back(g["project_name"]);
  // Eight projects are listed and seven come back. None was searched with no hit and nothing
  // unread, so it is dropped.
  EXPECT_EQ(names, (std::vector<std::string>{"Ranked", "Gone", "Away", "Never", "Unread", "Stale", "Many"}));
  const Json& groups = result["groups"];
  EXPECT_EQ(groups[0]["status"]["hits"][0]["title"], "match shelf");
  EXPECT_EQ(groups[0]["status"]["hits"][1]["title"], "Sink");
  EXPECT_EQ(groups[0]["status"]["hits"][1]["snippet"], nullptr);
  EXPECT_EQ(groups[1]["status"], (Json{{"status", "unreachable"}, {"reason", "gone"}}));
  EXPECT_EQ(groups[2]["status"], (Json{{"status", "unreachable"}, {"reason", "drive_unreachable"}}));
  EXPECT_EQ(groups[3]["status"], (Json{{"status", "not_indexed"}}));
  // No hits either, but two unread attachments keep the group, since the word could be in them.
  EXPECT_EQ(groups[4]["status"],
            (Json{{"status", "searched"}, {"hits", Json::array()}, {"total", 0}, {"unread_documents", 2}}));
  EXPECT_EQ(groups[5]["status"]["status"], "stale");
  EXPECT_EQ(groups[5]["status"]["total"], 1);
  EXPECT_EQ(groups[5]["status"]["indexed_at"], "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(groups[6]["status"]["status"], "searched");
  // The total counts every match, before the list is cut to 20.
  EXPECT_EQ(groups[6]["status"]["total"], 25);
  EXPECT_EQ(groups[6]["status"]["hits"].size(), 20u);
  EXPECT_EQ(groups[6]["status"]["hits"][0]["title"], "match 0");

  // A no-break space counts as blank too. The query text comes back unchanged, with no groups even
  // though projects are listed.
  EXPECT_EQ(query(" \u00a0"), (Json{{"query", " \u00a0"}, {"groups", Json::array()}}));
}

TEST_F(GlobalSearchTest, AnUnreadableStoredRowIsSkippedWithALogLine) {
  const std::string path = project_file("a.mosk", [](db::Connection& c) {
    insert_row(c, "products", {{"name", "lamp one"}});
    insert_row(c, "products", {{"name", "lamp two"}});
  });
  ASSERT_EQ(reindex(path).value, true);
  // Without its quotes the kind is no longer valid JSON, so this row still matches the search but
  // can't be turned into a hit.
  store().execute("UPDATE search_index SET kind = 'product' WHERE title = 'lamp one'");
  recent({{path, "A"}});
  ::testing::internal::CaptureStderr();
  Json status = query("lamp")["groups"][0]["status"];
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[global_search] skipped an unparseable row for " + path + "\n");
  // The total is counted without parsing the rows, so it stays 2 while the list holds one hit.
  EXPECT_EQ(status["total"], 2);
  ASSERT_EQ(status["hits"].size(), 1u);
  EXPECT_EQ(status["hits"][0]["title"], "lamp two");
}

}  // namespace
}  // namespace mosk::testing
