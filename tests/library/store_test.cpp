// The library file: identity and schema steps, refused files left as they
// were, the category mapping of version 4.
#include "library/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace mosk::library {
namespace {

using testing::column;
using testing::count;
using testing::read_bytes;
using testing::rows;

// Each test works on a file in its own temporary folder, prepared either by the real schema steps
// or by plain SQL, and then opens it through open_library_file.
class LibraryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "library" / "u1.db"; }

  // A library file brought to `version` by the first steps.
  void make_at(int version) {
    // The steps are applied directly, without open_library_file. There is one step per version, so
    // make_at(3) runs the first three and leaves the file at version 3.
    std::filesystem::create_directories(file().parent_path());
    auto c = db::Connection::open(file().string());
    run_migrations(c, {schema_steps().begin(), schema_steps().begin() + version});
  }
  // Any database at the file's path, made by `sql`.
  void make_database(const std::string& sql) {
    std::filesystem::create_directories(file().parent_path());
    db::Connection::open(file().string()).exec(sql);
  }
  // Opens the file expecting a refusal and returns the error as an AppError, converting other
  // exceptions where app_error_from knows them. The final return only satisfies the signature; by
  // then the test has already been marked as failed.
  AppError open_error() {
    try {
      open_library_file(file());
    } catch (const std::exception& e) {
      if (auto app = app_error_from(e)) return *app;
      ADD_FAILURE() << "not an AppError: " << e.what();
    }
    ADD_FAILURE() << "the file opened";
    return AppError::invalid("");
  }

  testing::TempDir dir_;
};

TEST_F(LibraryStoreTest, NewFileIsStampedAtVersionEightWithSeventeenSeededRows) {
  auto c = open_library_file(file());
  EXPECT_EQ(c.query_int("PRAGMA application_id"), 0x4D4F534C);
  EXPECT_EQ(c.user_version(), 8);
  // SQLite keeps this setting per connection, not in the file, so it has to be switched on at
  // every open.
  EXPECT_EQ(c.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"asset_prices", "asset_usage", "byggesak_categories", "byggesak_date_categories",
                                      "filed_assets", "images", "library_product_alt", "meta", "pin_images", "pins",
                                      "product_categories"}));
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('filed_assets') ORDER BY cid"),
            (std::vector<std::string>{"id", "kind", "name", "image_hash", "data", "source_note", "dismissed_at",
                                      "created_at", "updated_at", "category"}));
  // Positions count from 0, so index 5 is the sixth row and its position column reads 5.
  EXPECT_EQ(rows(c, "SELECT id, name, origin, position, created_at FROM byggesak_categories ORDER BY position")[5],
            (std::vector<std::string>{"drainage_water", "Drainage & Water", "standard", "5", "2026-07-14T00:00:00Z"}));
  // The seventeen seeded rows are the sum over both category tables; product_categories starts
  // empty.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM byggesak_categories") +
                count(c, "SELECT COUNT(*) FROM byggesak_date_categories"),
            17);
  EXPECT_EQ(rows(c, "SELECT id, origin, note, position, updated_at FROM byggesak_date_categories WHERE position = 6"),
            (std::vector<std::vector<std::string>>{{"review_track", "builtin", "NULL", "6", "2026-07-18T00:00:00Z"}}));
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM product_categories"), 0);
  // The user's own data: folder and file are the user's alone.
  EXPECT_EQ(std::filesystem::status(file().parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(LibraryStoreTest, RefusedFilesAreLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string sql;
    std::string message;
  };
  // The SQL gives the identity in decimal and the messages in hexadecimal: 1297044300 is
  // 0x4D4F534C, the library's own, and 1297044299 is one less, a project's. Versions 9 and -1 lie
  // just outside the accepted range of 0 to 8.
  const Case cases[] = {
      {"a project file", "PRAGMA application_id = 1297044299; PRAGMA user_version = 84; CREATE TABLE products (id);",
       "invalid input: not a Mosk library DB (application_id 0x4D4F534B, expected 0x4D4F534C)"},
      {"a newer library", "PRAGMA application_id = 1297044300; PRAGMA user_version = 9; CREATE TABLE t (x);",
       "invalid input: library DB schema 9 is newer than this build supports (8)"},
      {"a negative version", "PRAGMA application_id = 1297044300; PRAGMA user_version = -1; CREATE TABLE t (x);",
       "invalid input: library DB schema -1 is not a schema this build supports (0 to 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the next case would run its SQL on the previous case's file, where CREATE TABLE
    // t would fail the second time.
    std::filesystem::remove_all(dir_.path() / "library");
    make_database(c.sql);
    // Comparing the whole file means that the checks must come before any write, even one that
    // leaves the tables as they were.
    const std::string before = read_bytes(file().string());
    auto e = open_error();
    EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(read_bytes(file().string()), before);
  }
}

TEST_F(LibraryStoreTest, VersionThreeFreeTextCategoriesAreMappedOntoBuiltInSlugs) {
  // Version 3 is the last one with free-text categories, so opening the file runs steps 4 to 8
  // over these rows.
  make_at(3);
  {
    auto c = db::Connection::open(file().string());
    c.exec(
        "INSERT INTO filed_assets (id, kind, name, category, created_at, updated_at) VALUES"
        " ('a1', 'product', 'Tap', 'Bath taps', 't0', 't0'),"
        " ('a2', 'product', 'Sofa', 'textiles_upholstery', 't0', 't0'),"
        " ('a3', 'product', 'Veneer', 'Oak veneer', 't0', 't0'),"
        " ('a4', 'image', 'Mood', NULL, 't0', 't0'),"
        " ('a5', 'product', 'Tiles', 'Bathroom tiles', 't0', 't0');");
  }
  auto c = open_library_file(file());
  EXPECT_EQ(c.user_version(), 8);
  // Known slugs and NULL are kept. "Bath taps" and "Bathroom tiles" share a beginning yet land in
  // different slugs, and "Oak veneer", which matches nothing, becomes "other". The unchanged t0
  // shows that the mapping does not count as an edit by the user.
  EXPECT_EQ(rows(c, "SELECT id, category, updated_at FROM filed_assets ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"a1", "sanitary_fittings", "t0"},
                                                   {"a2", "textiles_upholstery", "t0"},
                                                   {"a3", "other", "t0"},
                                                   {"a4", "NULL", "t0"},
                                                   {"a5", "sanitaryware", "t0"}}));
}

TEST_F(LibraryStoreTest, AFailingStepLeavesThePreviousVersionAndIsRetried) {
  make_at(5);
  // A table of that name already there makes version 6's seed rows collide.
  db::Connection::open(file().string()).exec("CREATE TABLE byggesak_categories (id TEXT PRIMARY KEY, name TEXT)");
  auto e = open_error();
  EXPECT_EQ(e.kind(), AppError::Kind::Sqlite);
  auto c = db::Connection::open(file().string());
  // The version number and the step's changes stand or fall together: the version is still 5 and
  // no seed row has stayed in the table.
  EXPECT_EQ(c.user_version(), 5);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM byggesak_categories"), 0);
  EXPECT_FALSE(c.table_exists("byggesak_date_categories"));
  // With the obstacle gone, the next open carries on from version 5 and reaches 8, so a failed
  // upgrade needs no repair of the file.
  c.exec("DROP TABLE byggesak_categories");
  EXPECT_EQ(open_library_file(file()).user_version(), 8);
}

TEST_F(LibraryStoreTest, UserIdsThatAreNoPlainFileNameAreRefused) {
  const auto config = dir_.path() / "config";
  EXPECT_EQ(library_db_path(config, "u-1"), std::filesystem::absolute(config / "library" / "u-1.db"));
  // The last entry needs its explicit length: built from the literal alone the string would end at
  // the null byte and become "a", a perfectly good name.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
    try {
      library_db_path(config, id);
      ADD_FAILURE() << "accepted: " << id;
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), "invalid input: library user id is not a plain file name: " + id);
    }
  }
  try {
    // This is a plain file name, so the check above would let it through. It is refused separately
    // because a user with that id would share the inbox's file.
    library_db_path(config, "local-inbox");
    ADD_FAILURE() << "the inbox's name was accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: library user id is reserved for the local inbox: local-inbox");
  }
}

}  // namespace
}  // namespace mosk::library
