#pragma once
// Project files for tests, made by running the real migrations.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "util/files.h"
#include "support/temp_dir.h"

namespace mosk::testing {



// The file's bytes; empty when it is missing.
inline std::string read_bytes(const std::string& path) { return read_file(path).value_or(std::string()); }

inline void write_bytes(const std::string& path, const std::string& bytes) { write_file_bytes(path, bytes); }

// An in-memory project database at `version`, foreign keys on.
inline db::Connection project_at(int version) {
  auto c = db::Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = 1");
  db::migrations::migrate_to(c, version);
  return c;
}

// A row count for a one-table query.
inline int64_t count(db::Connection& c, const std::string& sql) { return c.query_int(sql); }

}  // namespace mosk::testing
