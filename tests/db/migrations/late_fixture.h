#pragma once
// Project databases for the tests of the later schema steps, made by running
// the real migration table up to a version.
#include <string>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"

namespace mosk::late_steps_test {

inline db::Connection project_at(int version) {
  auto c = db::Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = 1");
  db::migrations::migrate_to(c, version);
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

}  // namespace mosk::late_steps_test
