#include "global_search/store.h"

#include "db/side_store.h"

// Generated from src/global_search/schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_global_search_schema();

namespace mosk::global_search {

namespace {
constexpr db::SideStore kStore{kApplicationId, "global-search"};
}  // namespace

const std::vector<db::migrations::Step>& schema_steps() {
  static const std::vector<db::migrations::Step> steps =
      db::script_steps(embedded_global_search_schema(), kSchemaVersion);
  return steps;
}

void migrate_to_current(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  db::check_and_migrate(conn, kStore, steps);
}

void open_store(state::GlobalSearchState& state, const std::filesystem::path& config_dir) {
  db::open_side_store_into(state, config_dir / kFileName, kStore, schema_steps(), "global_search");
  // A query reads its matching rows all over a large file; mapped, those
  // reads are memory reads (about half the time of a query). Nothing in the
  // file changes.
  std::lock_guard lock(state.mutex);
  state.value->exec("PRAGMA mmap_size = 1073741824");
}

void open_at_setup(state::AppStates& states, platform::Shell& shell) {
  open_store(states.global_search, shell.config_dir());
}

}  // namespace mosk::global_search
