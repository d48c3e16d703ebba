/*
 * Keeps markup elements as rows of plan_markup_elements and hands them out as PlanMarkupElement
 * values. A writer changes the row on the Write's connection and then logs it; create and update
 * finish by reading the row back through get_live, so the caller gets what the database holds.
 * Deletion only stamps deleted_at, and the reads filter on that column. Both reads share one
 * column list and one row reader.
 */
#include "plans/markup/markup.h"

#include <algorithm>
#include <array>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::plan_markup {

namespace {

constexpr std::array<std::string_view, 2> kKinds = {"text", "path"};
// Integers a double (the interface's number) holds exactly; creating above
// the top one keeps working.
constexpr int64_t kMaxZIndex = int64_t{1} << 53;

// The column order is a contract with element_from_row, which reads by number: z_index stands
// tenth and is read as column 9. The trailing space lets select() append a WHERE clause directly.
constexpr std::string_view kSelect =
    "SELECT id, version_id, drawing_id, page_index, kind, x, y, width, height, z_index, rotation, data, created_at, "
    "updated_at FROM plan_markup_elements ";

// Fills the struct by position, so a new field must be placed alike in PlanMarkupElement, kSelect
// and this list.
PlanMarkupElement element_from_row(const db::Statement& st) {
  return {st.get_text(0),   st.get_text(1),   st.get_text(2),    st.get_int(3),    st.get_text(4),
          st.get_double(5), st.get_double(6), st.get_double(7),  st.get_double(8), st.get_int(9),
          st.get_double(10), st.get_text(11), st.get_text(12),   st.get_text(13)};
}

std::string select(std::string_view rest) { return std::string(kSelect) + std::string(rest); }

PlanMarkupElement get_live(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, select("WHERE id = ?1 AND deleted_at IS NULL"), element_from_row, id);
}

}  // namespace

std::vector<PlanMarkupElement> list_elements(db::Connection& conn, std::string_view version_id,
                                             std::string_view drawing_id, int64_t page_index) {
  // created_at settles equal z-indexes, which update_element permits because it never shifts the
  // neighbours.
  return db::query_rows(conn,
                        select("WHERE version_id = ?1 AND drawing_id = ?2 AND page_index = ?3 "
                               "AND deleted_at IS NULL ORDER BY z_index ASC, created_at ASC"),
                        element_from_row, version_id, drawing_id, page_index);
}

PlanMarkupElement create_element(dispatch::Write& w, const NewElement& e) {
  rules::require_in_set(kKinds, e.kind, "kind must be one of: ");
  if (e.page_index < 0) throw AppError::invalid("page_index must be >= 0");
  const std::string id = new_uuid();
  // A file written before z-indexes were bounded may hold one at the top of
  // the integer range: the next one is then the bound, not an overflow.
  const int64_t top = w.conn.query_int(
      "SELECT COALESCE(MAX(z_index), -1) FROM plan_markup_elements "
      "WHERE version_id = ?1 AND drawing_id = ?2 AND page_index = ?3 AND deleted_at IS NULL",
      e.version_id, e.drawing_id, e.page_index);
  // An empty page gives top -1 and so z-index 0; a top of 4 gives 5. At the bound the new element
  // shares the top value, and created_at then decides the order. Deleted elements do not count, so
  // a removed top index can be given out again.
  const int64_t z_index = top < kMaxZIndex ? top + 1 : kMaxZIndex;
  w.conn.execute(
      "INSERT INTO plan_markup_elements (id, version_id, drawing_id, page_index, kind, x, y, width, height, z_index, "
      "rotation, data, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, ?12, 'solo')",
      id, e.version_id, e.drawing_id, e.page_index, e.kind, e.x, e.y, e.width, e.height, z_index, e.data, w.now());
  w.log("plan_markup_elements", id, "insert");
  return get_live(w.conn, id);
}

PlanMarkupElement update_element(dispatch::Write& w, std::string_view id, const Shape& s) {
  // Both bounds are accepted: 9007199254740992 passes and 9007199254740993 is refused, before the
  // row is touched.
  if (s.z_index > kMaxZIndex || s.z_index < -kMaxZIndex)
    throw AppError::invalid("zIndex must be between -9007199254740992 and 9007199254740992");
  // The deleted_at condition makes a deleted element count as not found. The throw below comes
  // before the log call, so a miss leaves no "update" entry.
  const int64_t changed = w.conn.execute(
      "UPDATE plan_markup_elements SET x = ?1, y = ?2, width = ?3, height = ?4, z_index = ?5, rotation = ?6, "
      "data = ?7, updated_at = ?8 WHERE id = ?9 AND deleted_at IS NULL",
      s.x, s.y, s.width, s.height, s.z_index, s.rotation, s.data, w.now(), id);
  if (changed == 0) throw AppError::invalid("plan markup element not found: " + std::string(id));
  w.log("plan_markup_elements", id, "update");
  return get_live(w.conn, id);
}

void delete_element(dispatch::Write& w, std::string_view id) {
  // Unlike update_element, this neither filters on deleted_at nor looks at the number of rows
  // changed, so a repeated delete moves both stamps to the new time.
  w.conn.execute("UPDATE plan_markup_elements SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("plan_markup_elements", id, "delete");
}

}  // namespace mosk::plan_markup

MOSK_JSON_RECORD_INSTANCE(mosk::plan_markup::PlanMarkupElement)
