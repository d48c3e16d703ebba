/*
 * Opens the overhead-tasks SQLite database and brings its schema up to the version this build
 * knows. open_store makes the folder, opens the connection, migrates it and fills the shared state
 * last, so a failure at any step leaves the state empty. Each migration step comes from an SQL
 * script embedded in the program, found by its version number. The file's application_id and
 * user_version are checked before the steps run.
 */
#include "overhead_tasks/store.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "util/log.h"

// Generated from src/overhead_tasks/schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_overhead_tasks_schema();

namespace mosk::overhead_tasks {

namespace {

std::string hex_id(uint32_t id) {
  char buf[16];
  // Zero-padded to eight digits: 255 becomes 000000FF, which fits the buffer with its terminator.
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

db::migrations::Step script_step(int version) {
  // The underscore closes the number, so version 1 looks for v1_ and cannot match a script that
  // starts with v10_.
  const std::string prefix = "v" + std::to_string(version) + "_";
  for (const auto& [name, text] : embedded_overhead_tasks_schema()) {
    if (name.starts_with(prefix) && name.ends_with(".sql")) {
      db::migrations::Step s;
      s.version = version;
      s.kind = db::migrations::Step::Kind::Sql;
      s.name = std::string(name);
      s.sql = text;
      return s;
    }
  }
  throw std::logic_error("no overhead-tasks schema script for version " + std::to_string(version));
}

}  // namespace

const std::vector<db::migrations::Step>& schema_steps() {
  // Built on the first call and then shared. If a script is missing, the exception leaves the
  // static unset and the next call tries again.
  static const std::vector<db::migrations::Step> steps = [] {
    std::vector<db::migrations::Step> s;
    for (int v = 1; v <= kSchemaVersion; ++v) s.push_back(script_step(v));
    return s;
  }();
  return steps;
}

void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  const auto id = static_cast<int32_t>(conn.query_int("PRAGMA application_id"));
  if (id == 0) {
    // A file just created, or a database nobody marked: it becomes ours.
    conn.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    // An unmarked file may carry a version number of its own; zeroing it keeps that number from
    // being read below as one of our schema versions.
    conn.exec("PRAGMA user_version = 0");
  } else if (id != kApplicationId) {
    // The cast prints a negative id as its bit pattern: -1 shows as FFFFFFFF.
    throw AppError::invalid("not a Mosk overhead-tasks DB (application_id 0x" + hex_id(static_cast<uint32_t>(id)) +
                            ", expected 0x" + hex_id(kApplicationId) + ")");
  }
  const int64_t version = conn.query_int("PRAGMA user_version");
  if (version > kSchemaVersion) {
    throw AppError::invalid("overhead-tasks DB schema " + std::to_string(version) +
                            " is newer than this build supports (" + std::to_string(kSchemaVersion) + ")");
  }
  // Only another tool writes a negative version; it names no schema we know,
  // so the file is refused untouched, as a newer one is.
  if (version < 0) {
    throw AppError::invalid("overhead-tasks DB schema " + std::to_string(version) +
                            " is not a schema this build supports (0 to " + std::to_string(kSchemaVersion) + ")");
  }
  // schema_steps has one step per version from 1 up, so for that list the count equals
  // kSchemaVersion.
  db::migrations::run_steps(conn, steps, static_cast<int>(steps.size()));
}

void open_store(app::OverheadTasksState& state, const std::filesystem::path& config_dir) {
  std::lock_guard lock(state.mutex);
  // A store that is already open stays, even if config_dir differs this time.
  if (state.value) return;
  const std::filesystem::path path = config_dir / kFileName;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw AppError::from(std::system_error(ec));
  db::Connection conn = db::Connection::open(path.string());
  run_migrations(conn);
  const auto size = std::filesystem::file_size(path, ec);
  log_line("overhead_tasks", "opened " + path.string() + " (" + std::to_string(ec ? 0 : size) + " bytes)");
  state.value.emplace(std::move(conn));
}

void open_at_setup(app::AppStates& states, platform::Shell& shell) {
  open_store(states.overhead_tasks, shell.config_dir());
}

}  // namespace mosk::overhead_tasks
