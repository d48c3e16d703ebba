/*
 * Asks the linked SQLite library, through its plain C interface, for its version, its defaults and
 * its compile options, so that a swapped or differently configured library fails here first.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Returns the first column of every row as text. The queries must not yield NULL there, because a
// std::string cannot be built from a null pointer.
std::vector<std::string> column(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
  std::vector<std::string> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  return out;
}

TEST(SqliteBuild, VersionAndDefaultsAreTheOnesStoresRelyOn) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_EQ(column(db, "SELECT sqlite_version()"), std::vector<std::string>{"3.46.1"});
  EXPECT_EQ(column(db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  EXPECT_EQ(column(db, "PRAGMA recursive_triggers"), std::vector<std::string>{"0"});
  auto opts = column(db, "PRAGMA compile_options");
  for (const char* want : {"ENABLE_FTS5", "ENABLE_FTS3", "ENABLE_RTREE", "ENABLE_DBSTAT_VTAB", "ENABLE_STAT4",
                           "THREADSAFE=1", "USE_URI"}) {
    bool found = false;
    for (auto& o : opts) found = found || o == want;
    EXPECT_TRUE(found) << want;
  }
  sqlite3_close(db);
}

}  // namespace
