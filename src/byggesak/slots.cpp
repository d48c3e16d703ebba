/*
 * Keeps the checklist items of a case in byggesak_slots, with soft deletion as for sections. Slots
 * with the same case and the same section_id form a group, and a NULL section_id is a group of its
 * own; new positions and reordering work on one group at a time. Deleting a slot first clears what
 * hangs on it in other tables, then stamps the slot itself. Single-column edits other than the
 * title can go through set_fields, which builds its UPDATE from the columns it is given.
 */
#include "byggesak/slots.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::byggesak::slots {

namespace {

// slot_from_row reads these 18 columns by index, 0 to 17; the order here and there must change
// together.
#define SLOT_COLUMNS                                                                                          \
  "SELECT id, case_id, section_id, title, done, applicability, applicability_note, status, notes, position, " \
  "created_at, updated_at, source_url, current_attachment_id, category_id, category_name, type, "             \
  "current_document_id FROM byggesak_slots WHERE deleted_at IS NULL"

// An empty section_id (index 2) means the slot stands outside every section.
ByggesakSlot slot_from_row(const db::Statement& st) {
  return ByggesakSlot{st.get_text(0),      st.get_text(1),      st.get_opt_text(2),  st.get_text(3),
                      st.get_bool(4),      st.get_text(5),      st.get_opt_text(6),  st.get_text(7),
                      st.get_opt_text(8),  st.get_double(9),    st.get_text(10),     st.get_text(11),
                      st.get_opt_text(12), st.get_opt_text(13), st.get_opt_text(14), st.get_opt_text(15),
                      st.get_text(16),     st.get_opt_text(17)};
}

[[noreturn]] void slot_not_found(std::string_view id) {
  throw AppError::invalid("byggesak slot not found: " + std::string(id));
}

// For callers that need the row to exist but nothing from it; the statement closes with the
// function, before the caller writes.
void require_live_slot(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare("SELECT 1 FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) slot_not_found(id);
}

}  // namespace

ByggesakSlot get_slot(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, SLOT_COLUMNS " AND id = ?1", slot_from_row, id);
}

std::vector<ByggesakSlot> list_for_case(db::Connection& conn, std::string_view case_id) {
  // Positions count within a group, so slots of different groups can share a number: the slots at
  // position 1 of two sections come out side by side, the older first. A caller that shows
  // sections has to group the rows itself.
  return db::query_rows(conn, SLOT_COLUMNS " AND case_id = ?1 ORDER BY position ASC, created_at ASC", slot_from_row,
                        case_id);
}

void soft_delete_slot_children(db::Connection& conn, std::string_view slot_id, std::string_view now) {
  // Rows deleted earlier are left out, so they keep their first deletion time.
  conn.execute(
      "UPDATE byggesak_correspondence SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at IS NULL",
      now, slot_id);
  // The subquery does not look at deleted_at, so overlays of replaced attachments are found too,
  // and the result would be the same after the attachments are stamped.
  conn.execute(
      "UPDATE byggesak_overlay_elements SET deleted_at = ?1, updated_at = ?1 WHERE deleted_at IS NULL AND "
      "attachment_id IN (SELECT id FROM byggesak_slot_attachments WHERE slot_id = ?2)",
      now, slot_id);
  // Form values are removed for good, unlike the rows stamped around them; clearing deleted_at on
  // an attachment would not bring them back.
  conn.execute(
      "DELETE FROM byggesak_form_values WHERE attachment_id IN "
      "(SELECT id FROM byggesak_slot_attachments WHERE slot_id = ?1)",
      slot_id);
  conn.execute(
      "UPDATE byggesak_slot_attachments SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at IS NULL",
      now, slot_id);
  conn.execute("UPDATE documents SET deleted_at = ?1, updated_at = ?1 WHERE slot_id = ?2 AND deleted_at IS NULL", now,
               slot_id);
}

std::string create_slot(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& section_id,
                        const std::string& title, const std::optional<std::string>& source_url) {
  // The case is not looked up: a case id with no row fails on the foreign
  // key, and the slots of a case are listed whether or not it is live.
  if (section_id) {
    // Fetching the section's case rather than a bare yes or no separates two refusals: a section
    // that is missing, and one that belongs to another case.
    auto section_case = w.conn.query_opt_text(
        "SELECT case_id FROM byggesak_sections WHERE id = ?1 AND deleted_at IS NULL", *section_id);
    if (!section_case) throw AppError::invalid("byggesak section not found: " + *section_id);
    if (*section_case != case_id) throw AppError::invalid("section belongs to a different byggesak case");
  }
  std::string id = new_uuid();
  // "IS" instead of "=" because section_id may be null: in SQL "section_id = NULL" is never true,
  // while "section_id IS NULL" finds the slots outside every section.
  double position =
      rules::next_position(w.conn, "byggesak_slots", "case_id = ?1 AND section_id IS ?2", case_id, section_id);
  // The type follows from the source address: a slot with one starts as "form", a slot without as
  // "file".
  w.conn.execute(
      "INSERT INTO byggesak_slots (id, case_id, section_id, title, source_url, type, position, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      id, case_id, section_id, title, source_url, source_url ? "form" : "file", position, w.now());
  w.log("byggesak_slots", id, "insert");
  return id;
}

void rename_slot(dispatch::Write& w, const std::string& id, const std::string& title) {
  auto old = w.conn.query_opt_text("SELECT title FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!old) slot_not_found(id);
  if (*old == title) return;
  w.conn.execute("UPDATE byggesak_slots SET title = ?1, updated_at = ?2 WHERE id = ?3", title, w.now(), id);
  w.log("byggesak_slots", id, "update", "title", dispatch::json_text(*old), dispatch::json_text(title));
}

void delete_slot(dispatch::Write& w, const std::string& id) {
  // Must come first: the child updates do not check the slot, so an id already deleted would
  // otherwise have its children processed before the refusal.
  require_live_slot(w.conn, id);
  soft_delete_slot_children(w.conn, id, w.now());
  w.conn.execute("UPDATE byggesak_slots SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("byggesak_slots", id, "delete");
}

void reorder_slots(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& section_id,
                   const std::vector<std::string>& ordered_ids) {
  // "IS" again, so that an empty section_id selects the group outside every section.
  auto live = db::query_rows(
      w.conn, "SELECT id FROM byggesak_slots WHERE case_id = ?1 AND section_id IS ?2 AND deleted_at IS NULL",
      db::text_at_0, case_id, section_id);
  rules::renumber(w, "byggesak_slots", "byggesak_slot_reorder", live, ordered_ids);
}

// Builds one UPDATE with a "?" per column, then binds in the same order. With two columns a and b
// the text is "SET a = ?, b = ?, updated_at = ? WHERE id = ?" plus the live check; a and b are
// bound at 1 and 2, the time at 3 and the id at 4. With no columns it stamps updated_at alone.
void set_fields(dispatch::Write& w, const std::string& id, const FieldChange& change) {
  std::string sql = "UPDATE byggesak_slots SET ";
  for (const auto& [column, value] : change.columns) {
    // The name becomes part of the SQL text and is not bound, so it must be a constant and never
    // user input.
    sql += column;
    sql += " = ?, ";
  }
  sql += "updated_at = ? WHERE id = ? AND deleted_at IS NULL";
  auto st = w.conn.prepare(sql);
  int i = 0;
  // SQLite numbers parameters from 1, hence the increment before use; afterwards i is the number
  // of columns.
  for (const auto& [column, value] : change.columns) st.bind(++i, value);
  st.bind(i + 1, w.now());
  st.bind(i + 2, id);
  // Checked before the log call, so a missing slot leaves no change row.
  if (st.run() == 0) slot_not_found(id);
  w.log("byggesak_slots", id, "update", change.logged_field, std::nullopt, change.logged_value);
}

}  // namespace mosk::byggesak::slots
