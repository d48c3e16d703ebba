/*
 * Pins down the texts of the application's error type and the conversion of other exceptions into
 * it. A table gives, for errors made by the named constructors, the tag, the message, the
 * diagnostic form and the JSON that goes with them. The other tests provoke real failures in the
 * database, the file system and the JSON reader, catch them as std::exception and pass them to
 * app_error_from. That function returns an empty result for an exception it has no kind for.
 */
#include "error/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "db/sqlite.h"
#include "json/convert.h"

namespace mosk {
namespace {

// One error with the three texts expected of it; the JSON form is put together from tag and
// message.
struct TextCase {
  AppError error;
  std::string tag;
  std::string message;
  std::string diagnostic;
};

// The message shows a detail as it was given, while the diagnostic form quotes and escapes it:
// Z:\share keeps its one backslash in the message and gets two in the diagnostic. Details are not
// trimmed either, so an empty one leaves "invalid input: " with its final space.
TEST(AppError, TagsMessagesAndDiagnosticForms) {
  const TextCase cases[] = {
      {AppError::not_a_mosk_file("notes.txt: wrong header"), "NotAMoskFile",
       "file is not a Mosk file (.mosk): notes.txt: wrong header", "NotAMoskFile(\"notes.txt: wrong header\")"},
      {AppError::schema_too_new(85, 84), "SchemaTooNew",
       "file was created by a newer version of Mosk (schema v85, this build supports up to v84)",
       "SchemaTooNew { found: 85, supported: 84 }"},
      {AppError::schema_too_new(-1, 84), "SchemaTooNew",
       "file was created by a newer version of Mosk (schema v-1, this build supports up to v84)",
       "SchemaTooNew { found: -1, supported: 84 }"},
      {AppError::no_project_open(), "NoProjectOpen", "no project is currently open", "NoProjectOpen"},
      {AppError::already_open("/p/a \"b\".mosk"), "AlreadyOpen", "a project is already open at /p/a \"b\".mosk",
       "AlreadyOpen { path: \"/p/a \\\"b\\\".mosk\" }"},
      {AppError::sqlite(1, 1, "no such table: x"), "Sqlite", "sqlite error: no such table: x",
       "Sqlite(Error { code: 1, extended_code: 1, message: \"no such table: x\" })"},
      {AppError::io_os(ENOENT), "Io", "io error: No such file or directory (os error 2)",
       "Io(Os { code: 2, message: \"No such file or directory\" })"},
      {AppError::io_other("failed to fill whole buffer"), "Io", "io error: failed to fill whole buffer",
       "Io(Custom { message: \"failed to fill whole buffer\" })"},
      {AppError::json("expected value at line 1 column 1"), "Json",
       "serialization error: expected value at line 1 column 1",
       "Json(Error { message: \"expected value at line 1 column 1\" })"},
      {AppError::invalid(""), "Invalid", "invalid input: ", "Invalid(\"\")"},
      {AppError::invalid(" category name cannot be empty "), "Invalid",
       "invalid input:  category name cannot be empty ", "Invalid(\" category name cannot be empty \")"},
      {AppError::path_unreachable("Z:\\share"), "PathUnreachable", "location unreachable: Z:\\share",
       "PathUnreachable(\"Z:\\\\share\")"},
      {AppError::overhead_store_unavailable(), "OverheadStoreUnavailable",
       "overhead tasks store unavailable: the overhead tasks store is not open",
       "OverheadStoreUnavailable(\"the overhead tasks store is not open\")"},
      {AppError::pdf_text_cache_unavailable(), "PdfTextCacheUnavailable",
       "PDF text cache unavailable: the PDF text cache is not open",
       "PdfTextCacheUnavailable(\"the PDF text cache is not open\")"},
      {AppError::global_search_unavailable(), "GlobalSearchUnavailable",
       "global search store unavailable: the global search store is not open",
       "GlobalSearchUnavailable(\"the global search store is not open\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(c.error.tag(), c.tag);
    EXPECT_EQ(c.error.message(), c.message);
    // Code that catches a plain std::exception and prints what() has to show the same text as
    // message().
    EXPECT_STREQ(c.error.what(), c.message.c_str());
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    EXPECT_EQ(c.error.to_json(), (Json{{"tag", c.tag}, {"message", c.message}}));
  }
}

TEST(AppError, SerialisedFormHasExactlyTagAndMessage) {
  Json j = AppError::schema_too_new(85, 84).to_json();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_TRUE(j["tag"].is_string());
  EXPECT_TRUE(j["message"].is_string());
  // Comparing the dumped text also fixes the key order, tag before message; comparing parsed
  // objects would not show it.
  EXPECT_EQ(j.dump(), R"j({"tag":"SchemaTooNew","message":"file was created by a newer version of Mosk (schema v85, this build supports up to v84)"})j");
}

TEST(AppError, DatabaseErrorsConvertWhole) {
  auto conn = db::Connection::open(":memory:");
  try {
    // Fails while the statement is compiled, with SQLite's general error code 1, which the
    // converted error must still carry.
    conn.exec("SELECT * FROM missing_table");
    FAIL() << "statement should fail";
  } catch (const std::exception& e) {
    auto err = app_error_from(e);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->tag(), "Sqlite");
    EXPECT_EQ(err->message(), "sqlite error: no such table: missing_table");
    EXPECT_EQ(err->sqlite_code(), 1);
  }
  try {
    // The SQL itself is valid and yields no row. The lookup needs one, and its failure must
    // convert to the Sqlite kind like an error from the engine.
    conn.query_int("SELECT 1 WHERE 0");
    FAIL() << "lookup should find no row";
  } catch (const std::exception& e) {
    auto err = app_error_from(e);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->to_json(), (Json{{"tag", "Sqlite"}, {"message", "sqlite error: Query returned no rows"}}));
  }
}

TEST(AppError, OperatingSystemErrorsConvertToIo) {
  try {
    (void)std::filesystem::file_size("/nonexistent/dir/file");
    FAIL();
  } catch (const std::exception& e) {
    auto err = app_error_from(e);
    ASSERT_TRUE(err);
    // The path that could not be read does not appear in the message; the error number is kept and
    // can be asked for separately.
    EXPECT_EQ(err->message(), "io error: No such file or directory (os error 2)");
    EXPECT_EQ(err->os_error(), ENOENT);
  }
}

TEST(AppError, JsonErrorsConvertToJson) {
  try {
    // The reader's own wording is kept whole behind the "serialization error: " prefix.
    json::from_value<std::string>(Json(5));
    FAIL();
  } catch (const std::exception& e) {
    auto err = app_error_from(e);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "serialization error: invalid type: integer `5`, expected a string");
  }
}

// std::filesystem errors are derived from std::runtime_error as well, so the conversion must go by
// the more specific type and leave a plain runtime_error alone. An AppError converts to itself.
TEST(AppError, OtherExceptionsDoNotConvert) {
  EXPECT_FALSE(app_error_from(std::runtime_error("boom")));
  EXPECT_TRUE(app_error_from(AppError::no_project_open()));
}

}  // namespace
}  // namespace mosk
