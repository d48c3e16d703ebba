/*
 * Keeps a case's sections in the table byggesak_sections. Deletion is soft: the row stays with
 * deleted_at set, and the reads and lookups here pass over such rows. A write checks that its
 * target is live, either by a query beforehand or by the number of rows its UPDATE matched, and a
 * miss ends in section_not_found. The connection, the timestamp and the change log of a write all
 * come from the command's Write.
 */
#include "byggesak/sections.h"

#include "byggesak/cases/cases.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::byggesak::sections {

namespace {

// section_from_row reads these columns by index, so a column added or moved here must be added or
// moved there too. The text ends inside a WHERE clause, and a query extends it with a literal that
// starts with " AND".
#define SECTION_COLUMNS                                                                            \
  "SELECT id, case_id, name, position, collapsed, created_at, updated_at, origin, summary, notes " \
  "FROM byggesak_sections WHERE deleted_at IS NULL"

ByggesakSection section_from_row(const db::Statement& st) {
  return ByggesakSection{st.get_text(0), st.get_text(1), st.get_text(2), st.get_double(3),   st.get_bool(4),
                         st.get_text(5), st.get_text(6), st.get_text(7), st.get_opt_text(8), st.get_opt_text(9)};
}

// Never returns, which is why rename_section can dereference its lookup right after the check.
[[noreturn]] void section_not_found(std::string_view id) {
  throw AppError::invalid("byggesak section not found: " + std::string(id));
}

}  // namespace

ByggesakSection get_section(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, SECTION_COLUMNS " AND id = ?1", section_from_row, id);
}

std::vector<ByggesakSection> list_for_case(db::Connection& conn, std::string_view case_id) {
  return db::query_rows(conn, SECTION_COLUMNS " AND case_id = ?1 ORDER BY position ASC, created_at ASC",
                        section_from_row, case_id);
}

std::string create_section(dispatch::Write& w, const std::string& case_id, const std::string& name,
                           const std::string& origin) {
  cases::require_live_case(w.conn, case_id);
  std::string id = new_uuid();
  // Worked out before the insert, so the new row does not count itself.
  double position = rules::next_position_or_first(w.conn, "byggesak_sections", "case_id = ?1", case_id);
  // ?6 is bound once and used twice, so a new row has equal created_at and updated_at. Columns not
  // named here take the table's defaults.
  w.conn.execute(
      "INSERT INTO byggesak_sections (id, case_id, name, position, origin, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      id, case_id, name, position, origin, w.now());
  w.log("byggesak_sections", id, "insert");
  return id;
}

void rename_section(dispatch::Write& w, const std::string& id, const std::string& name) {
  // A name that cannot be read counts as no section, as a missing row does.
  auto stored = rules::find_text(w.conn, "SELECT name FROM byggesak_sections WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!stored) section_not_found(id);
  const std::string old = *stored;
  // Comes after the check for a missing row, so a deleted section is refused even when the name
  // sent equals its old one.
  if (old == name) return;
  w.conn.execute("UPDATE byggesak_sections SET name = ?1, updated_at = ?2 WHERE id = ?3", name, w.now(), id);
  w.log("byggesak_sections", id, "update", "name", dispatch::json_text(old), dispatch::json_text(name));
}

void delete_section(dispatch::Write& w, const std::string& id) {
  auto st = w.conn.prepare("SELECT 1 FROM byggesak_sections WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) section_not_found(id);
  // The SELECT has stepped onto its row but not run to its end; the reset closes that read before
  // the updates start.
  st.reset();
  // Detached slots keep their positions, so they can share a number with slots already outside
  // every section. The change log gets one row for the section and none for these slots.
  w.conn.execute(
      "UPDATE byggesak_slots SET section_id = NULL, updated_at = ?1 WHERE section_id = ?2 AND deleted_at IS NULL",
      w.now(), id);
  w.conn.execute("UPDATE byggesak_sections SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("byggesak_sections", id, "delete");
}

void reorder_sections(dispatch::Write& w, const std::string& case_id, const std::vector<std::string>& ordered_ids) {
  auto live = db::query_rows(w.conn, "SELECT id FROM byggesak_sections WHERE case_id = ?1 AND deleted_at IS NULL",
                             db::text_at_0, case_id);
  rules::renumber(w, "byggesak_sections", "byggesak_section_reorder", live, ordered_ids);
}

void set_collapsed(dispatch::Write& w, const std::string& id, bool collapsed) {
  // The row count doubles as the existence check. SQLite counts a matched row even when the value
  // stays the same, so sending the current flag again is no error.
  if (w.conn.execute(
          "UPDATE byggesak_sections SET collapsed = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
          collapsed, w.now(), id) == 0)
    section_not_found(id);
}

void set_text(dispatch::Write& w, const std::string& id, TextColumn column, const std::optional<std::string>& value) {
  // A column name cannot be bound as a parameter, so it goes into the SQL text; it is one of these
  // two literals.
  const std::string name = column == TextColumn::Notes ? "notes" : "summary";
  if (w.conn.execute(
          "UPDATE byggesak_sections SET " + name + " = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", value,
          w.now(), id) == 0)
    section_not_found(id);
  // The old text is not read beforehand, so the log row has none; a cleared text is logged as JSON
  // null.
  w.log("byggesak_sections", id, "update", name, std::nullopt, dispatch::json_text_or_null(value));
}

}  // namespace mosk::byggesak::sections
