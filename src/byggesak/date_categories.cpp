/*
 * Reads and upserts rows of byggesak_case_date_settings, one per pair of case and category. Both
 * writers take the same path: require a live case, change the row, log the change under the case
 * id, then read the row back so that the reply holds what the table holds. A removal has no row to
 * read and answers none.
 */
#include "byggesak/date_categories.h"

#include "byggesak/cases/cases.h"

namespace mosk::byggesak::date_categories {

namespace {

// A macro, so that it joins with each WHERE text into one literal. setting_from_row reads by
// position: a change to the column order here needs the same change there.
#define SETTING_COLUMNS "SELECT case_id, category_id, date_value, hidden, updated_at FROM byggesak_case_date_settings"

CaseDateSetting setting_from_row(const db::Statement& st) {
  return CaseDateSetting{st.get_text(0), st.get_text(1), st.get_opt_text(2), st.get_bool(3), st.get_text(4)};
}

// Expects the row to exist; both callers have just inserted or updated it.
CaseDateSetting get_setting(db::Connection& conn, std::string_view case_id, std::string_view category_id) {
  return db::query_row(conn, SETTING_COLUMNS " WHERE case_id = ?1 AND category_id = ?2", setting_from_row, case_id,
                       category_id);
}

}  // namespace

std::vector<CaseDateSetting> list_for_case(db::Connection& conn, std::string_view case_id) {
  return db::query_rows(conn, SETTING_COLUMNS " WHERE case_id = ?1", setting_from_row, case_id);
}

std::optional<CaseDateSetting> set_value(dispatch::Write& w, const std::string& case_id, const std::string& category_id,
                                         const std::optional<std::string>& value) {
  cases::require_live_case(w.conn, case_id);
  if (value) {
    // hidden is left out of both halves: a new row takes the column's default, an existing one
    // keeps its flag.
    w.conn.execute(
        "INSERT INTO byggesak_case_date_settings (case_id, category_id, date_value, updated_at) "
        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(case_id, category_id) DO UPDATE SET "
        "date_value = excluded.date_value, updated_at = excluded.updated_at",
        case_id, category_id, *value, w.now());
  } else {
    // The whole row goes, hidden flag included. When no row matches, nothing is deleted, yet the
    // change is still logged.
    w.conn.execute("DELETE FROM byggesak_case_date_settings WHERE case_id = ?1 AND category_id = ?2", case_id,
                   category_id);
  }
  w.log("byggesak_case_date_settings", case_id, "update", "date_value");
  if (!value) return std::nullopt;
  return get_setting(w.conn, case_id, category_id);
}

CaseDateSetting set_hidden(dispatch::Write& w, const std::string& case_id, const std::string& category_id,
                           bool hidden) {
  cases::require_live_case(w.conn, case_id);
  // The mirror of set_value: date_value is not named, so an existing date survives.
  w.conn.execute(
      "INSERT INTO byggesak_case_date_settings (case_id, category_id, hidden, updated_at) "
      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(case_id, category_id) DO UPDATE SET "
      "hidden = excluded.hidden, updated_at = excluded.updated_at",
      case_id, category_id, hidden, w.now());
  w.log("byggesak_case_date_settings", case_id, "update", "hidden", std::nullopt, hidden ? "true" : "false");
  return get_setting(w.conn, case_id, category_id);
}

}  // namespace mosk::byggesak::date_categories
