/*
 * Stores permit date categories in the library and answers for the built-in ones from a constant
 * table, with no database needed. The three changes to an existing row share one path: a guarded
 * update that matches no live custom row ends in not_found, and rename and set_note then read the
 * row back inside the same write. Removing a category takes two calls on different stores,
 * delete_custom on the library and delete_case_settings on the open project, so each needs its own
 * Write.
 */
#include "library/categories/permit_dates.h"

#include <string>

#include "error/app_error.h"
#include "library/categories/table.h"
#include "library/user_library.h"
#include "util/ids.h"

namespace mosk::library::categories::permit_dates {

namespace {

// Columns are read by position, so both SELECTs that use this mapper must keep the same seven
// columns in the same order. Only note may be NULL.
PermitDateCategoryRow category_from_row(const db::Statement& st) {
  return PermitDateCategoryRow{st.get_text(0), st.get_text(1), st.get_text(2), st.get_opt_text(3),
                               st.get_int(4),  st.get_text(5), st.get_text(6)};
}

// Does not filter on deleted_at; its callers have just inserted or updated the row in the same
// write.
PermitDateCategoryRow read_category(db::Connection& conn, const std::string& id) {
  return db::query_row(conn,
                       "SELECT id, name, origin, note, position, created_at, updated_at FROM byggesak_date_categories"
                       " WHERE id = ?1",
                       category_from_row, id);
}

[[noreturn]] void not_found(std::string_view id) {
  throw AppError::invalid("custom date category not found: " + std::string(id));
}

}  // namespace

bool is_builtin_key(std::string_view key) {
  for (const auto& c : kBuiltinDateCategories)
    if (c.id == key) return true;
  return false;
}

std::vector<PermitDateCategoryRow> builtin_rows() {
  std::vector<PermitDateCategoryRow> rows;
  // The size is taken before the row is added, so the first entry gets position 0 and the seventh
  // 6.
  for (const auto& c : kBuiltinDateCategories)
    rows.push_back({std::string(c.id), std::string(c.name), "builtin", std::nullopt,
                    static_cast<int64_t>(rows.size()), "", ""});
  return rows;
}

void check_custom_category(state::LibraryState& state, std::string_view id) {
  auto found = with_user_library_if_open(state, [&](db::Connection& conn) {
    try {
      auto st = conn.prepare(
          "SELECT 1 FROM byggesak_date_categories WHERE id = ?1 AND origin = 'custom' AND deleted_at IS NULL");
      st.bind(1, id);
      return st.step();
    } catch (const db::SqliteError&) {
      return false;
    }
  });
  // An empty optional means no library was open, while a held false means no live row or a failed
  // read. This test must come first, as the next line dereferences found.
  if (!found)
    throw AppError::invalid("cannot set a custom date category value while signed out: " + std::string(id));
  if (!*found) not_found(id);
}

std::vector<PermitDateCategoryRow> list(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT id, name, origin, note, position, created_at, updated_at FROM byggesak_date_categories"
                        " WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                        category_from_row);
}

PermitDateCategoryRow create(dispatch::Write& w, const std::string& name, const std::optional<std::string>& note) {
  const std::string id = new_uuid();
  w.conn.execute(
      "INSERT INTO byggesak_date_categories (id, name, origin, note, position, created_at, updated_at)"
      " VALUES (?1, ?2, 'custom', ?3, ?4, ?5, ?5)",
      id, name, note, next_index(w.conn, "byggesak_date_categories"), w.now());
  return read_category(w.conn, id);
}

PermitDateCategoryRow rename(dispatch::Write& w, const std::string& id, const std::string& name) {
  if (!update_live_custom(w.conn, "byggesak_date_categories", "name = ?2, updated_at = ?3", id, name, w.now()))
    not_found(id);
  return read_category(w.conn, id);
}

PermitDateCategoryRow set_note(dispatch::Write& w, const std::string& id, const std::optional<std::string>& note) {
  if (!update_live_custom(w.conn, "byggesak_date_categories", "note = ?2, updated_at = ?3", id, note, w.now()))
    not_found(id);
  return read_category(w.conn, id);
}

void delete_custom(dispatch::Write& w, const std::string& id) {
  // One timestamp fills both columns. The row stays in the table, but list and
  // check_custom_category stop seeing it, and a second delete ends in not_found.
  if (!update_live_custom(w.conn, "byggesak_date_categories", "deleted_at = ?2, updated_at = ?2", id, w.now()))
    not_found(id);
}

// Returns 0, without an error, when no case has a row for the category.
int64_t delete_case_settings(dispatch::Write& w, const std::string& id) {
  return w.conn.execute("DELETE FROM byggesak_case_date_settings WHERE category_id = ?1", id);
}

}  // namespace mosk::library::categories::permit_dates

MOSK_JSON_RECORD_INSTANCE(mosk::library::categories::permit_dates::PermitDateCategoryRow)
