#pragma once
// Project databases for the tests of the later schema steps, made by running
// the real migration table up to a version (once per version and test
// process, then copied), and small readers of query results.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "db/project_fixture.h"

namespace mosk::late_steps_test {

// Migrating takes a while, so each version is made once and copied.
inline db::Connection project_at(int version) {
  static std::map<int, std::vector<unsigned char>> made;
  auto c = db::Connection::open(":memory:");
  auto it = made.find(version);
  if (it == made.end()) {
    c = testing::project_at(version);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(c.raw(), "main", &size, 0);
    made[version].assign(bytes, bytes + size);
    sqlite3_free(bytes);
    return c;
  }
  auto size = static_cast<sqlite3_int64>(it->second.size());
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
  std::memcpy(copy, it->second.data(), it->second.size());
  int rc = sqlite3_deserialize(c.raw(), "main", copy, size, size,
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) c.throw_error(rc);
  c.exec("PRAGMA foreign_keys = 1");
  return c;
}

inline const char* kNow = "2026-01-01T00:00:00+00:00";

// Every row of a query, each column as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> rows(db::Connection& c, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  auto st = c.prepare_uncached(sql);
  while (st.step()) {
    std::vector<std::string> row;
    for (int i = 0; i < st.column_count(); ++i) {
      if (st.is_null(i)) {
        row.push_back("NULL");
      } else {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), i));
        row.push_back(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st.raw(), i))));
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

// The first column of every row.
inline std::vector<std::string> column(db::Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  for (auto& r : rows(c, sql)) out.push_back(r.at(0));
  return out;
}

// Brings the file to the last version and checks that it is sound there.
inline void expect_sound_at_last_version(db::Connection& c) {
  db::migrations::migrate_to_current(c);
  EXPECT_EQ(c.user_version(), db::migrations::supported_version());
  EXPECT_EQ(column(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
}

}  // namespace mosk::late_steps_test
