/*
 * Answers for permit document categories from two sources: a constant array that needs no
 * database, and the byggesak_categories table. Creating and renaming write a row, then read it
 * back, so the caller gets what was stored. No function here carries a change over to
 * byggesak_slots by itself: a rename needs rename_in_slots after it, and a delete needs
 * clear_from_slots.
 */
#include "library/categories/permit_documents.h"

#include "library/categories/table.h"
#include "library/user_library.h"
#include "util/ids.h"

namespace mosk::library::categories::permit_documents {

namespace {

// Reads by column index, so the SELECT lists in read_category and list must keep this order.
PermitCategoryRow category_from_row(const db::Statement& st) {
  return PermitCategoryRow{st.get_text(0), st.get_text(1), st.get_text(2),
                           st.get_int(3),  st.get_text(4), st.get_text(5)};
}

// Does not filter on deleted_at; callers use it for a row they have just written.
PermitCategoryRow read_category(db::Connection& conn, const std::string& id) {
  return db::query_row(
      conn, "SELECT id, name, origin, position, created_at, updated_at FROM byggesak_categories WHERE id = ?1",
      category_from_row, id);
}

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("custom category not found: " + id); }

}  // namespace

std::optional<std::string_view> builtin_by_key(std::string_view key) {
  for (const auto& c : kStandardCategories)
    if (c.id == key) return c.name;
  return std::nullopt;
}

std::vector<PermitCategoryRow> standard_rows() {
  std::vector<PermitCategoryRow> rows;
  // The size is read before the push, so the first row gets position 0 and the tenth 9.
  for (const auto& c : kStandardCategories)
    rows.push_back({std::string(c.id), std::string(c.name), "standard", static_cast<int64_t>(rows.size()), "", ""});
  return rows;
}

std::string custom_category_name(state::LibraryState& state, std::string_view id) {
  return with_user_library(state, [&](db::Connection& conn) {
    std::optional<std::string> name;
    // A database error leaves name empty, so it ends in the same "category not found" as a missing
    // row.
    try {
      auto st = conn.prepare("SELECT name FROM byggesak_categories WHERE id = ?1 AND deleted_at IS NULL");
      st.bind(1, id);
      if (st.step()) name = st.get_text(0);
    } catch (const db::SqliteError&) {
      // A library without the table, or a name that is not text, has no such category.
    }
    if (!name) throw AppError::invalid("category not found: " + std::string(id));
    return *name;
  });
}

std::vector<PermitCategoryRow> list(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT id, name, origin, position, created_at, updated_at FROM byggesak_categories"
                        " WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                        category_from_row);
}

PermitCategoryRow create(dispatch::Write& w, const std::string& name) {
  const std::string id = new_uuid();
  // ?4 fills both timestamps. With live positions 0 to 10 the new row takes 11; a deleted row's
  // position can be taken again, and list then orders by created_at.
  w.conn.execute(
      "INSERT INTO byggesak_categories (id, name, origin, position, created_at, updated_at)"
      " VALUES (?1, ?2, 'custom', ?3, ?4, ?4)",
      id, name, next_index(w.conn, "byggesak_categories"), w.now());
  return read_category(w.conn, id);
}

PermitCategoryRow rename(dispatch::Write& w, const std::string& id, const std::string& name) {
  if (!update_live_custom(w.conn, "byggesak_categories", "name = ?2, updated_at = ?3", id, name, w.now()))
    not_found(id);
  return read_category(w.conn, id);
}

void delete_custom(dispatch::Write& w, const std::string& id) {
  if (!update_live_custom(w.conn, "byggesak_categories", "deleted_at = ?2, updated_at = ?2", id, w.now()))
    not_found(id);
}

void rename_in_slots(dispatch::Write& w, const std::string& id, const std::string& name) {
  w.conn.execute(
      "UPDATE byggesak_slots SET category_name = ?1, updated_at = ?2 WHERE category_id = ?3 AND deleted_at IS NULL",
      name, w.now(), id);
}

// Id and copied name are cleared together, so no slot shows a name without a category.
void clear_from_slots(dispatch::Write& w, const std::string& id) {
  w.conn.execute(
      "UPDATE byggesak_slots SET category_id = NULL, category_name = NULL, updated_at = ?1"
      " WHERE category_id = ?2 AND deleted_at IS NULL",
      w.now(), id);
}

}  // namespace mosk::library::categories::permit_documents

MOSK_JSON_RECORD_INSTANCE(mosk::library::categories::permit_documents::PermitCategoryRow)
