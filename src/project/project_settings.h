#pragma once
// Project-wide settings kept in `meta` and the project row, and the locked
// routines that the project-settings commands run: each makes exactly one
// db::with_conn call (AppError NoProjectOpen, with nothing run, when no
// project is open) and returns what its work returns. Database failures are
// db::SqliteError; validation failures AppError Invalid.
#include <optional>
#include <string>
#include <vector>

#include "state/states.h"
#include "project/project_records.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/money_totals.h"

namespace mosk::project::goals {
// True only when meta "goals_enabled" is exactly "1".
bool read_goals_enabled(db::Connection& conn);
}  // namespace mosk::project::goals

namespace mosk::project::unit_system {
// "imperial" when meta "unit_system" says so exactly, else "metric".
std::string get_unit_system(db::Connection& conn);
// Only "metric" or "imperial"; returns the stored value.
std::string set_unit_system(db::Connection& conn, const std::string& system);
}  // namespace mosk::project::unit_system

namespace mosk::project::project_country {
// meta "country" when it is "INTL" or two capital letters A-Z, else "".
std::string get_country(db::Connection& conn);
// "" deletes the key; "INTL" or two capitals store it; returns the code.
std::string set_country(db::Connection& conn, const std::string& code);
}  // namespace mosk::project::project_country

namespace mosk::project {
// Renames the live project row (name as given, updated_at) and logs the
// change; returns the project record after it. Runs inside the write path.
Project rename_project(dispatch::Write& w, const std::string& new_name);
}  // namespace mosk::project

namespace mosk::project_settings {
// meta "budget_targets" as a list; none stored gives an empty list; text
// that is not such a list fails with AppError Json.
std::vector<records::BudgetTarget> get_budget_targets(db::Connection& conn);
// Trims the hash; a non-empty one must name a stored image (else AppError
// Invalid). Sets the live project's cover_image_id (NULL for none or empty)
// and updated_at; returns what was stored.
std::optional<std::string> set_cover_image(db::Connection& conn, const std::optional<std::string>& hash);
}  // namespace mosk::project_settings

namespace mosk::example_project {
// True when meta holds the key "example_project".
bool is_example(db::Connection& conn);
}  // namespace mosk::example_project

namespace mosk::db {

project::Project with_conn_project_get(app::AppState& state);
project::ProjectMeta with_conn_meta_get(app::AppState& state);

// Reads with a default: any failure or a missing row gives "{}" / "EUR".
std::string with_conn_text_presets_get(app::AppState& state);
void with_conn_text_presets_save(app::AppState& state, const std::string& presets);
std::string with_conn_project_default_currency_get(app::AppState& state);
void with_conn_project_default_currency_set(app::AppState& state, const std::string& code);
// `targets_json` is stored as given.
void with_conn_budget_targets_set(app::AppState& state, const std::string& targets_json);

bool with_conn_project_goals_enabled_get(app::AppState& state);
bool with_conn_project_goals_enabled_set(app::AppState& state, bool on);
std::string with_conn_project_unit_system_get(app::AppState& state);
std::string with_conn_project_unit_system_set(app::AppState& state, const std::string& system);
std::string with_conn_project_country_get(app::AppState& state);
std::string with_conn_project_country_set(app::AppState& state, const std::string& code);
std::vector<std::string> with_conn_project_hidden_tools_get(app::AppState& state);
std::vector<std::string> with_conn_project_hidden_tools_set(app::AppState& state,
                                                            const std::vector<std::string>& ids);
bool with_conn_example_project_is_open(app::AppState& state);
std::vector<records::BudgetTarget> with_conn_budget_targets_get(app::AppState& state);
std::optional<std::string> with_conn_project_cover_image_set(app::AppState& state,
                                                             const std::optional<std::string>& hash);

}  // namespace mosk::db
