/*
 * Keeps documents in the project database and holds the link between a slot and its document.
 * Reads follow the slot's pointer to the row and skip rows with deleted_at set. Creating or
 * deleting a document touches both tables, the document row first and the slot's pointer after it,
 * and then logs the change. The two check functions do not touch the database; callers run them
 * before set_column, which does not look at the value itself.
 */
#include "documents/documents.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "util/ids.h"

namespace mosk::documents {

namespace {

// The column order is fixed by document_from_row, which reads by position. The trailing space lets
// a WHERE clause be appended directly.
constexpr std::string_view kSelect =
    "SELECT id, slot_id, template_id, title, kind, numbering_style, content_json, print_settings, position, "
    "created_at, updated_at FROM documents ";

// Index n is the column at place n of kSelect, counted from 0: index 7 is print_settings. A column
// added in the middle shifts the later indexes here. The three optional reads are those that may
// be NULL.
Document document_from_row(const db::Statement& st) {
  return Document{st.get_text(0),        st.get_opt_text(1), st.get_opt_text(2), st.get_text(3),
                  st.get_text(4),        st.get_text(5),     st.get_text(6),     st.get_opt_text(7),
                  st.get_double(8),      st.get_text(9),     st.get_text(10)};
}

// The live slot's document pointer; every failure reads as a missing slot.
std::optional<std::string> slot_pointer(db::Connection& conn, const std::string& slot_id) {
  try {
    auto st = conn.prepare("SELECT current_document_id FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL");
    st.bind_all(slot_id);
    // A live slot with a NULL pointer returns none here. No row at all falls through to the throw
    // below, so callers can tell an empty slot from a missing one.
    if (st.step()) return st.get_opt_text(0);
  } catch (const db::SqliteError&) {
  }
  throw AppError::invalid("byggesak slot not found: " + slot_id);
}

}  // namespace

Document get_document(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, std::string(kSelect) + "WHERE id = ?1 AND deleted_at IS NULL", document_from_row, id);
}

std::optional<Document> get_for_slot(db::Connection& conn, std::string_view slot_id) {
  std::optional<std::string> pointer = slot_pointer(conn, std::string(slot_id));
  if (!pointer) return std::nullopt;
  return get_document(conn, *pointer);
}

std::string create_for_slot(dispatch::Write& w, const std::string& slot_id, const std::string& title,
                            const Start& start) {
  // Only the pointer is looked at, not whether the document it names is still live.
  if (slot_pointer(w.conn, slot_id)) throw AppError::invalid("slot already has a document: " + slot_id);
  const std::string id = new_uuid();
  // Parameter 8 fills both created_at and updated_at, so they start out equal. print_settings is
  // not set here.
  w.conn.execute(
      "INSERT INTO documents (id, slot_id, template_id, title, kind, numbering_style, content_json, position, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1.0, ?8, ?8)",
      id, slot_id, start.template_id, title, start.kind, start.numbering_style, start.content_json, w.now());
  // Runs after the insert, so the pointer names a row that already exists.
  w.conn.execute("UPDATE byggesak_slots SET current_document_id = ?1, updated_at = ?2 WHERE id = ?3", id, w.now(),
                 slot_id);
  w.log("documents", id, "insert");
  return id;
}

void set_column(dispatch::Write& w, const std::string& id, Column column, const std::string& value) {
  // SQL cannot bind a column name as a parameter, so each column has its own fixed statement. All
  // of them take value, time and id in that order, which the one execute below relies on.
  std::string_view sql;
  switch (column) {
    case Column::Title:
      sql = "UPDATE documents SET title = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL";
      break;
    case Column::NumberingStyle:
      sql = "UPDATE documents SET numbering_style = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL";
      break;
    case Column::Content:
      sql = "UPDATE documents SET content_json = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL";
      break;
  }
  // No changed row means no live document has this id. Writing the value a row already holds still
  // counts as a change in SQLite, so that is not refused.
  if (w.conn.execute(sql, value, w.now(), id) == 0) throw AppError::invalid("document not found: " + id);
}

// A delete always stamps and logs: deleting again re-stamps the deletion
// time, and an id that names no document still leaves its "delete" row, so
// the change log holds every delete the interface asked for (as the other
// soft deletes of the project do). The slot's pointer is cleared only while
// it still names this document.
void delete_document(dispatch::Write& w, const std::string& id) {
  // Read before the update below, because its filter on deleted_at would no longer find the row
  // afterwards. It stays empty when the document is not live, has no slot or cannot be read, and
  // the slot update is then skipped.
  std::optional<std::string> slot_id;
  try {
    auto st = w.conn.prepare("SELECT slot_id FROM documents WHERE id = ?1 AND deleted_at IS NULL");
    st.bind_all(id);
    if (st.step()) slot_id = st.get_opt_text(0);
  } catch (const db::SqliteError&) {
  }
  w.conn.execute("UPDATE documents SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  if (slot_id)
    w.conn.execute(
        "UPDATE byggesak_slots SET current_document_id = NULL, updated_at = ?1 WHERE id = ?2 AND "
        "current_document_id = ?3",
        w.now(), *slot_id, id);
  w.log("documents", id, "delete");
}

void check_numbering_style(std::string_view style) {
  rules::require_in_set(kAllowedNumberingStyle, style, "numbering_style must be one of: ");
}

void check_content(std::string_view content_json) {
  try {
    json::check_text(content_json);  // rich text nests deeply: no depth limit
  } catch (const std::exception&) {
    // Whatever the JSON check threw is replaced by this one text, so its details do not reach the
    // caller.
    throw AppError::invalid("content_json is not valid JSON");
  }
}

}  // namespace mosk::documents
