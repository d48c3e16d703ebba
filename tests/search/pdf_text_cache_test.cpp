// The PDF text cache: its file's identity and schema, the setup step, and
// the two commands that fill and ask it.
#include "search/pdf_text_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/recording_shell.h"
#include "app/setup.h"
#include "error/app_error.h"
#include "support/harness.h"

namespace mosk::testing {
namespace {

// Fixture for tests that open the cache file with no harness around it. A test shapes the file
// with make_database, or leaves it absent, and then opens it into state_ through open_store, or
// through open_error when a refusal is expected.
class PdfTextCacheStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::string store_path() const { return (config() / "pdf_text_cache.db").string(); }
  // Creates the directory first because SQLite does not create parent directories. The connection
  // is a temporary, destroyed at the end of its statement, so it is gone before a test opens the
  // file again or reads its bytes.
  void make_database(const std::string& sql) {
    std::filesystem::create_directories(config());
    db::Connection::open(store_path()).exec(sql);
  }
  // Hands the thrown error back so that the caller can compare its message, after checking that
  // the failed open left no connection in the state. If nothing is thrown, the failure is recorded
  // and an empty error is returned just to satisfy the return type.
  AppError open_error() {
    try {
      pdf_text_cache::open_store(state_, config());
    } catch (const AppError& e) {
      EXPECT_FALSE(state_.value.has_value());
      return e;
    }
    ADD_FAILURE() << "the cache opened";
    return AppError::invalid("");
  }

  // Declared before state_ on purpose: members are destroyed in reverse order, so the connection
  // held by the state goes before the directory its file lives in.
  TempDir dir_;
  state::PdfTextCacheState state_;
};

TEST_F(PdfTextCacheStoreTest, ANewFileIsStampedAndHoldsTheTwoTables) {
  ::testing::internal::CaptureStderr();
  // Nothing in this test creates the directory, so open_store has to make the missing levels
  // itself.
  pdf_text_cache::open_store(state_, config() / "deeper");
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string path = (config() / "deeper" / "pdf_text_cache.db").string();
  // The size is read from the file after the open, so the logged number has to describe the file
  // with its tables already in it.
  EXPECT_EQ(log, "[pdf_text_cache] opened " + path + " (" + std::to_string(std::filesystem::file_size(path)) +
                     " bytes)\n");
  auto& c = *state_.value;
  EXPECT_EQ(c.query_int("PRAGMA application_id"), 0x4D4F5350);
  // SQLite keeps the application id as four big-endian bytes at offset 68 of the file header: 0x4D
  // 0x4F 0x53 0x50 reads as "MOSP".
  EXPECT_EQ(read_bytes(path).substr(68, 4), "MOSP");
  EXPECT_EQ(c.user_version(), 1);
  // The query does not filter by type, so a named index, view or trigger added to the schema would
  // also show up here and need listing.
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"pdf_text_documents", "pdf_text_pages"}));
  EXPECT_TRUE(pdf_text_cache::is_open(state_));
}

TEST_F(PdfTextCacheStoreTest, AnUnmarkedDatabaseIsStampedAndMigratedWithItsOwnTables) {
  // Plain SQL leaves application_id and user_version at 0. Such a file is adopted: it gains the
  // cache's tables and version, and the row already in it must survive.
  make_database("CREATE TABLE mine (x); INSERT INTO mine VALUES (1);");
  ::testing::internal::CaptureStderr();
  pdf_text_cache::open_store(state_, config());
  ::testing::internal::GetCapturedStderr();
  auto& c = *state_.value;
  EXPECT_EQ(c.user_version(), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM mine"), 1);
  EXPECT_TRUE(c.table_exists("pdf_text_pages"));
}

TEST_F(PdfTextCacheStoreTest, ForeignNewerAndNegativeFilesAreRefusedUntouched) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // 1297044303 is 0x4D4F534F, one below the expected id. The other two cases carry the right id,
  // 1297044304 or 0x4D4F5350, so it is the version that gets them refused: 2 is above the
  // supported range and -3 below it.
  const std::vector<Case> cases = {
      {"PRAGMA application_id = 1297044303; CREATE TABLE t (x);",
       "invalid input: not a Mosk PDF-text-cache DB (application_id 0x4D4F534F, expected 0x4D4F5350)"},
      {"PRAGMA application_id = 1297044304; PRAGMA user_version = 2; CREATE TABLE t (x);",
       "invalid input: PDF-text-cache DB schema 2 is newer than this build supports (1)"},
      {"PRAGMA application_id = 1297044304; PRAGMA user_version = -3; CREATE TABLE t (x);",
       "invalid input: PDF-text-cache DB schema -3 is not a schema this build supports (0 to 1)"},
  };
  for (const auto& k : cases) {
    // Each case needs an empty directory; with the previous file still there, CREATE TABLE t would
    // fail because the table exists.
    std::filesystem::remove_all(config());
    make_database(k.sql);
    const std::string before = read_bytes(store_path());
    EXPECT_EQ(open_error().message(), k.message);
    // Comparing bytes shows that the refusal comes before any write, the stamping of the header
    // included.
    EXPECT_EQ(read_bytes(store_path()), before);
  }
}

TEST_F(PdfTextCacheStoreTest, SetupLogsAFailedOpenAndTheProgramRunsWithoutTheCache) {
  make_database("PRAGMA application_id = 1;");
  state::AppStates states;
  RecordingShell shell(config());
  app::SetupHooks hooks;
  // This hook alone is the real one; the others keep their defaults, so the open of the cache is
  // what the test exercises. An exception escaping setup would fail the test, which is how it
  // shows that the program carries on.
  hooks.open_pdf_text_cache = app::setup_hooks().open_pdf_text_cache;
  ::testing::internal::CaptureStderr();
  app::setup(states, shell, hooks, std::vector<std::string>{"mosk"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[pdf_text_cache] failed to open: invalid input: not a Mosk PDF-text-cache DB "
                     "(application_id 0x00000001, expected 0x4D4F5350)\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(states.pdf_text_cache.value.has_value());
}

// Fixture that opens the cache by hand in the harness's config directory and then works through
// the two commands. Stderr is captured around the open to keep its log line out of the test
// output.
class PdfTextCacheCommandsTest : public HarnessTest {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    pdf_text_cache::open_store(states().pdf_text_cache, config_dir());
    ::testing::internal::GetCapturedStderr();
  }
  // Returns the call's value whether it succeeded or failed: null after a successful store, the
  // error's JSON otherwise. Tests must check which one they got.
  Json store(const std::string& hash, int64_t page_count, Json pages) {
    return call("pdf_text_cache_store", {{"hash", hash}, {"pageCount", page_count}, {"pages", std::move(pages)}}).value;
  }
  // Reads the tables directly, past the commands, and dereferences the state, so the cache must be
  // open.
  std::vector<std::vector<std::string>> cached(const std::string& sql) {
    auto& c = *states().pdf_text_cache.value;
    return rows(c, sql);
  }
  Json missing(Json hashes) { return ok("pdf_text_cache_missing_hashes", {{"hashes", std::move(hashes)}}); }
};

TEST_F(PdfTextCacheCommandsTest, StoreReplacesAHashWholeAndCountsCharacters) {
  EXPECT_EQ(missing(Json::array()), Json::array());
  // With nothing cached, the answer keeps the order and the repeats of the question. Once "a" is
  // stored, both of its entries drop out.
  EXPECT_EQ(missing({"a", "b", "a"}), Json::array({"a", "b", "a"}));
  clock().set("2025-03-01T10:00:00.5Z");
  EXPECT_EQ(store("a", 3, {{{"page_index", 0}, {"text", "æøå"}}, {{"page_index", 2}, {"text", "ab "}}}), nullptr);
  // The character count is 3 for "æøå" plus 3 for "ab ", trailing space included. The page count
  // is the 3 that was passed, although two pages were sent.
  EXPECT_EQ(cached("SELECT * FROM pdf_text_documents"),
            (std::vector<std::vector<std::string>>{{"a", "3", "6", "2025-03-01T10:00:00.500+00:00"}}));
  EXPECT_EQ(cached("SELECT page_index, text FROM pdf_text_pages ORDER BY page_index"),
            (std::vector<std::vector<std::string>>{{"0", "æøå"}, {"2", "ab "}}));
  EXPECT_EQ(missing({"a", "b", "a"}), Json::array({"b"}));

  // Again with other pages: the first call's pages are gone.
  clock().set("2025-03-02T00:00:00Z");
  store("a", 9, {{{"page_index", 5}, {"text", ""}}});
  EXPECT_EQ(cached("SELECT * FROM pdf_text_documents"),
            (std::vector<std::vector<std::string>>{{"a", "9", "0", "2025-03-02T00:00:00+00:00"}}));
  EXPECT_EQ(cached("SELECT page_index, text FROM pdf_text_pages"), (std::vector<std::vector<std::string>>{{"5", ""}}));

  store("letters", 1, {{{"page_index", 0}, {"text", "æøå"}}});  // six bytes, three characters
  EXPECT_EQ(cached("SELECT char_count FROM pdf_text_documents WHERE hash = 'letters'"),
            (std::vector<std::vector<std::string>>{{"3"}}));

  // No pages at all: read, and holds no text; no longer missing.
  store("scan", 4, Json::array());
  EXPECT_EQ(cached("SELECT char_count FROM pdf_text_documents WHERE hash = 'scan'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(missing({"scan"}), Json::array());
}

TEST_F(PdfTextCacheCommandsTest, ARepeatedPageRollsTheWholeStoreBack) {
  store("a", 1, {{{"page_index", 0}, {"text", "kept"}}});
  // Page 1 appears twice, so the store fails partway. Removing the old rows and inserting the new
  // ones must share one transaction, or "a" would lose the page and the count of 4 characters it
  // had.
  Json e = store("a", 2, {{{"page_index", 1}, {"text", "x"}}, {{"page_index", 1}, {"text", "y"}}});
  EXPECT_EQ(e["tag"], "Sqlite");
  EXPECT_EQ(cached("SELECT page_count, char_count FROM pdf_text_documents"),
            (std::vector<std::vector<std::string>>{{"1", "4"}}));
  EXPECT_EQ(cached("SELECT page_index, text FROM pdf_text_pages"),
            (std::vector<std::vector<std::string>>{{"0", "kept"}}));
  store("fresh", 2, {{{"page_index", 1}, {"text", "x"}}, {{"page_index", 1}, {"text", "y"}}});
  // A document row left behind by the failed store would make the hash look read, and it would no
  // longer be reported as missing.
  EXPECT_EQ(missing({"fresh"}), Json::array({"fresh"}));
}

TEST_F(PdfTextCacheCommandsTest, ArgumentsAreCheckedAndAClosedCacheIsUnavailable) {
  // 1.5 is a valid JSON number but not an integer. Such a refusal is a plain string, unlike the
  // tagged object of an application error.
  Json refused = call("pdf_text_cache_store", {{"hash", "a"}, {"pageCount", 1.5}, {"pages", Json::array()}}).value;
  EXPECT_TRUE(refused.is_string()) << refused;
  states().pdf_text_cache.value.reset();
  const Json closed = app_error("PdfTextCacheUnavailable", "PDF text cache unavailable: the PDF text cache is not open");
  // Even input with nothing to write or look up gets the error, so an empty list does not bypass
  // the check for an open cache.
  EXPECT_EQ(store("a", 0, Json::array()), closed);
  EXPECT_EQ(err("pdf_text_cache_missing_hashes", {{"hashes", Json::array()}}), closed);
}

}  // namespace
}  // namespace mosk::testing
