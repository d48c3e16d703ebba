#include "project/project_settings.h"

#include "project/hidden_tools.h"
#include "project/shared_queries.h"
#include "state/project_access.h"
#include "error/app_error.h"
#include "dispatch/write.h"
#include "json/writer.h"
#include "records/money.h"
#include "util/time.h"

namespace mosk::project {

namespace {

std::optional<std::string> meta_value(db::Connection& conn, std::string_view key) {
  return conn.query_opt_text("SELECT value FROM meta WHERE key = ?1", key);
}

void upsert_meta(db::Connection& conn, std::string_view key, std::string_view value) {
  conn.execute(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
}

std::string meta_or(db::Connection& conn, std::string_view key, std::string fallback) {
  try {
    if (auto v = meta_value(conn, key)) return *v;
  } catch (const db::SqliteError&) {
  }
  return fallback;
}

bool valid_country(const std::string& code) {
  if (code == "INTL") return true;
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}


}  // namespace

Project rename_project(dispatch::Write& w, const std::string& new_name) {
  // The live row: a soft-deleted project row is history, not the project.
  auto st = w.conn.prepare("SELECT id, name FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!st.step()) throw db::NoRowsError();
  std::string id = st.get_text(0), old_name = st.get_text(1);
  st.reset();
  w.conn.execute("UPDATE project SET name = ?1, updated_at = ?2 WHERE id = ?3", new_name, w.now(), id);
  w.log("project", id, "update", "name", dispatch::json_text(old_name), dispatch::json_text(new_name));
  return read_project(w.conn);
}

namespace goals {
bool read_goals_enabled(db::Connection& conn) { return meta_value(conn, "goals_enabled") == "1"; }
}  // namespace goals

namespace unit_system {
std::string get_unit_system(db::Connection& conn) {
  return meta_value(conn, "unit_system") == "imperial" ? "imperial" : "metric";
}
std::string set_unit_system(db::Connection& conn, const std::string& system) {
  if (system != "metric" && system != "imperial")
    throw AppError::invalid("unit_system must be 'metric' or 'imperial'");
  upsert_meta(conn, "unit_system", system);
  return system;
}
}  // namespace unit_system

namespace project_country {
std::string get_country(db::Connection& conn) {
  auto v = meta_value(conn, "country");
  return v && valid_country(*v) ? *v : "";
}
std::string set_country(db::Connection& conn, const std::string& code) {
  if (code.empty()) {
    conn.execute("DELETE FROM meta WHERE key = 'country'");
    return code;
  }
  if (!valid_country(code)) throw AppError::invalid("country must be two capital letters or INTL");
  upsert_meta(conn, "country", code);
  return code;
}
}  // namespace project_country

}  // namespace mosk::project

namespace mosk::project_settings {

std::vector<records::BudgetTarget> get_budget_targets(db::Connection& conn) {
  return records::load_budget_targets(conn.query_opt_text("SELECT value FROM meta WHERE key = 'budget_targets'"));
}

std::optional<std::string> set_cover_image(db::Connection& conn, const std::optional<std::string>& hash) {
  std::optional<std::string> stored;
  if (hash) {
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t b = 0, e = hash->size();
    while (b < e && is_space((*hash)[b])) ++b;
    while (e > b && is_space((*hash)[e - 1])) --e;
    if (e > b) stored = hash->substr(b, e - b);
  }
  if (stored && conn.query_int("SELECT EXISTS (SELECT 1 FROM images WHERE hash = ?1)", *stored) == 0)
    throw AppError::invalid("cover image not found in this file");
  conn.execute("UPDATE project SET cover_image_id = ?1, updated_at = ?2 WHERE deleted_at IS NULL", stored,
               format_rfc3339(system_now()));
  return stored;
}

}  // namespace mosk::project_settings

namespace mosk::example_project {
bool is_example(db::Connection& conn) {
  return conn.query_int("SELECT EXISTS (SELECT 1 FROM meta WHERE key = 'example_project')") != 0;
}
}  // namespace mosk::example_project

namespace mosk::db {

using namespace project;

Project with_conn_project_get(app::AppState& state) { return with_conn(state, read_project); }

ProjectMeta with_conn_meta_get(app::AppState& state) { return with_conn(state, read_project_meta); }

std::string with_conn_text_presets_get(app::AppState& state) {
  return with_conn(state, [](Connection& conn) { return meta_or(conn, "text_presets", "{}"); });
}

void with_conn_text_presets_save(app::AppState& state, const std::string& presets) {
  with_conn(state, [&](Connection& conn) { upsert_meta(conn, "text_presets", presets); });
}

std::string with_conn_project_default_currency_get(app::AppState& state) {
  return with_conn(state, [](Connection& conn) { return meta_or(conn, "default_currency", "EUR"); });
}

void with_conn_project_default_currency_set(app::AppState& state, const std::string& code) {
  with_conn(state, [&](Connection& conn) { upsert_meta(conn, "default_currency", code); });
}

void with_conn_budget_targets_set(app::AppState& state, const std::string& targets_json) {
  with_conn(state, [&](Connection& conn) { upsert_meta(conn, "budget_targets", targets_json); });
}

bool with_conn_project_goals_enabled_get(app::AppState& state) {
  return with_conn(state, goals::read_goals_enabled);
}

bool with_conn_project_goals_enabled_set(app::AppState& state, bool on) {
  with_conn(state, [&](Connection& conn) { upsert_meta(conn, "goals_enabled", on ? "1" : "0"); });
  return on;
}

std::string with_conn_project_unit_system_get(app::AppState& state) {
  return with_conn(state, unit_system::get_unit_system);
}

std::string with_conn_project_unit_system_set(app::AppState& state, const std::string& system) {
  return with_conn(state, [&](Connection& conn) { return unit_system::set_unit_system(conn, system); });
}

std::string with_conn_project_country_get(app::AppState& state) {
  return with_conn(state, project_country::get_country);
}

std::string with_conn_project_country_set(app::AppState& state, const std::string& code) {
  return with_conn(state, [&](Connection& conn) { return project_country::set_country(conn, code); });
}

std::vector<std::string> with_conn_project_hidden_tools_get(app::AppState& state) {
  return with_conn(state, hidden_tools::get_hidden_tools);
}

std::vector<std::string> with_conn_project_hidden_tools_set(app::AppState& state,
                                                            const std::vector<std::string>& ids) {
  return with_conn(state, [&](Connection& conn) { return hidden_tools::set_hidden_tools(conn, ids); });
}

bool with_conn_example_project_is_open(app::AppState& state) {
  return with_conn(state, example_project::is_example);
}

std::vector<records::BudgetTarget> with_conn_budget_targets_get(app::AppState& state) {
  return with_conn(state, project_settings::get_budget_targets);
}

std::optional<std::string> with_conn_project_cover_image_set(app::AppState& state,
                                                             const std::optional<std::string>& hash) {
  return with_conn(state, [&](Connection& conn) { return project_settings::set_cover_image(conn, hash); });
}

}  // namespace mosk::db
