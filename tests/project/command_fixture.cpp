/*
 * Makes the seeded project file once and serves its bytes for copying.
 */
#include "command_fixture.h"

#include "project/project_files.h"

namespace mosk::testing {

const std::string& SeededProject::template_bytes() {
  static const std::string bytes = [] {
    TempDir dir;
    const std::string path = dir.file("template.mosk");
    {
      auto conn = db::open_conn(path);
      db::init_new_project_file(conn, path);
      db::migrations::migrate_to_current(conn);
      project::seed_new_project(conn, "Seeded");
      // Leaving WAL mode folds pending pages into the main file, which alone is read below.
      conn.exec("PRAGMA journal_mode = DELETE");
    }
    return read_bytes(path);
  }();
  return bytes;
}

}  // namespace mosk::testing
