#include "tasks/overhead/store.h"

#include <system_error>

#include "db/side_store.h"
#include "util/files.h"
#include "util/log.h"

// Generated from src/overhead_tasks/schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_overhead_tasks_schema();

namespace mosk::overhead_tasks {

const std::vector<db::migrations::Step>& schema_steps() {
  static const std::vector<db::migrations::Step> steps =
      db::script_steps(embedded_overhead_tasks_schema(), kSchemaVersion);
  return steps;
}

void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  db::check_and_migrate(conn, {kApplicationId, "overhead-tasks"}, steps);
}

void open_store(app::OverheadTasksState& state, const std::filesystem::path& config_dir) {
  std::lock_guard lock(state.mutex);
  if (state.value) return;
  const std::filesystem::path path = config_dir / kFileName;
  std::error_code ec = create_private_dirs(path.parent_path());
  if (!ec) ec = create_private_file(path);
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
