/*
 * Ties the overhead database to the shared side-store code by supplying its identity, file name
 * and schema steps. At start-up open_at_setup passes the configuration folder to open_store, which
 * opens the file into the state with those steps.
 */
#include "tasks/overhead/store.h"

#include "db/side_store.h"

// Generated from src/tasks/overhead/schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_overhead_tasks_schema();

namespace mosk::overhead_tasks {

namespace {
constexpr db::SideStore kStore{kApplicationId, "overhead-tasks"};
}  // namespace

const std::vector<db::migrations::Step>& schema_steps() {
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static const std::vector<db::migrations::Step> steps =
      db::script_steps(embedded_overhead_tasks_schema(), kSchemaVersion);
  return steps;
}

void run_migrations(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  db::check_and_migrate(conn, kStore, steps);
}

void open_store(state::OverheadTasksState& state, const std::filesystem::path& config_dir) {
  db::open_side_store_into(state, config_dir / kFileName, kStore, schema_steps(), "overhead_tasks");
}

void open_at_setup(state::AppStates& states, platform::Shell& shell) {
  open_store(states.overhead_tasks, shell.config_dir());
}

}  // namespace mosk::overhead_tasks
