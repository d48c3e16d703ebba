#pragma once
// Project files for tests, made by running the real migrations.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"

namespace mosk::testing {

// A fresh folder under the system temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("mosk_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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
