/*
 * Builds the template project through the program's own open, migrate and seed steps, and keeps
 * its bytes in memory for the rest of the process.
 */
#include "support/seeded_project.h"

#include <unistd.h>

#include <filesystem>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "project_files/project_files.h"
#include "util/files.h"

namespace mosk::testing {

void write_seeded_project(const std::string& path) {
  std::filesystem::remove(path);
  auto conn = db::open_conn(path);
  db::init_new_project_file(conn, path);
  db::migrations::migrate_to_current(conn);
  project_files::seed_new_project(conn, "Seeded");
  conn.exec("PRAGMA journal_mode = DELETE");
}

#ifndef MOSK_SEEDED_PROJECT
#define MOSK_SEEDED_PROJECT ""
#endif

// The lambda runs once, on the first call; the result is empty if the file it built cannot be read
// back.
const std::string& seeded_project_bytes() {
  static const std::string bytes = [] {
    if (auto built = read_file(MOSK_SEEDED_PROJECT)) return *built;
    // The process id keeps test programs running side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("mosk-seed-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "seeded.mosk").string();
    write_seeded_project(path);
    std::string made = read_file(path).value_or(std::string());
    std::filesystem::remove_all(dir);
    return made;
  }();
  return bytes;
}

}  // namespace mosk::testing
