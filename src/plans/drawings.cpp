/*
 * Lists, creates and soft-deletes drawings. Reads share one column list and one row reader, so a
 * new drawing comes back in the same form as a listed one. Creation checks name and kind before it
 * inserts. Deletion also takes along the rows that hang on the drawing, through the cascade
 * functions.
 */
#include "plans/drawings.h"

#include <algorithm>
#include <array>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "plans/cascade.h"
#include "util/ids.h"

namespace mosk::plans {

namespace {

constexpr std::array<std::string_view, 8> kKinds = {"floorplan", "elevation", "section",   "detail",
                                                    "site",      "electrical", "furniture", "other"};

// The column order must match the indexes in drawing_from_row: 0 is id, 5 is position. The
// trailing space lets a WHERE clause follow directly.
constexpr std::string_view kSelect =
    "SELECT id, space_id, name, kind, sheet_group, position, created_at, updated_at FROM drawings ";

Drawing drawing_from_row(const db::Statement& st) {
  return {st.get_text(0),   st.get_opt_text(1), st.get_text(2), st.get_text(3),
          st.get_opt_text(4), st.get_double(5), st.get_text(6), st.get_text(7)};
}

}  // namespace

std::vector<Drawing> list_drawings(db::Connection& conn) {
  return db::query_rows(conn, std::string(kSelect) + "WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                        drawing_from_row);
}

Drawing create_drawing(dispatch::Write& w, const NewDrawing& d) {
  const std::string name = rules::require_name(d.name, "drawing name cannot be empty");
  // The match is exact, so Floorplan with a capital is refused.
  if (std::find(kKinds.begin(), kKinds.end(), d.kind) == kKinds.end())
    throw AppError::invalid("unknown drawing kind: " + d.kind);
  const std::string id = new_uuid();
  const double position = rules::next_position(w.conn, "drawings", "");
  w.conn.execute(
      "INSERT INTO drawings (id, space_id, name, kind, sheet_group, position, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, 'solo')",
      id, d.space_id, name, d.kind, d.sheet_group, position, w.now());
  // Read back instead of copied from the input, so the caller gets the row as stored.
  Drawing created =
      db::query_row(w.conn, std::string(kSelect) + "WHERE id = ?1 AND deleted_at IS NULL", drawing_from_row, id);
  w.log("drawings", id, "insert");
  return created;
}

void delete_drawing(dispatch::Write& w, std::string_view id) {
  w.conn.execute("UPDATE drawings SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  remove_page_rasters(w.conn, Owner::Drawing, id);
  // Each of these three calls logs a row only if it found live ones. A drawing with two live pins
  // and nothing else gets one plan_pins entry, then its own delete entry.
  soft_delete_owned(w, PlanRows::VersionDrawings, Owner::Drawing, id);
  soft_delete_owned(w, PlanRows::Pins, Owner::Drawing, id);
  soft_delete_owned(w, PlanRows::Markup, Owner::Drawing, id);
  w.log("drawings", id, "delete");
}

}  // namespace mosk::plans

MOSK_JSON_RECORD_INSTANCE(mosk::plans::Drawing)
