/*
 * Creates, renames and soft-deletes presentation sets. Create and rename read the row back through
 * get_set before logging, so the caller gets the stored label and the live counts. Delete works
 * from the cells up to the set in four updates and relies on the caller to undo them when the last
 * one finds no live set.
 */
#include "presentations/presenter/sets.h"

#include <string>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "presentations/presenter/labels.h"
#include "util/ids.h"

namespace mosk::presenter {

namespace {
constexpr std::string_view kTable = "presentation_sets";
constexpr std::string_view kBlankLabel = "set label cannot be empty";
}  // namespace

PresentationSet create_set(dispatch::Write& w, std::string_view label) {
  const std::string trimmed = rules::require_name(label, kBlankLabel);
  const std::string id = new_uuid();
  const double position = rules::next_position(w.conn, kTable, "");
  w.conn.execute(
      "INSERT INTO presentation_sets (id, label, position, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?4, 'solo')",
      id, trimmed, position, w.now());
  PresentationSet created = get_set(w.conn, id);
  w.log(kTable, id, "insert");
  return created;
}

PresentationSet rename_set(dispatch::Write& w, std::string_view id, std::string_view label) {
  return rename_label(w, kTable, id, label, "set not found: ", kBlankLabel, get_set);
}

// Each update touches only live rows, so cells, subjects and rounds deleted earlier keep their own
// deletion time.
void delete_set(dispatch::Write& w, std::string_view id) {
  // Cells of every subject the set ever had, so that a live cell left on an
  // already deleted subject goes too.
  w.conn.execute(
      "UPDATE presentation_cells SET deleted_at = ?1, updated_at = ?1 WHERE deleted_at IS NULL AND subject_id IN "
      "(SELECT id FROM presentation_subjects WHERE set_id = ?2)",
      w.now(), id);
  w.conn.execute(
      "UPDATE presentation_subjects SET deleted_at = ?1, updated_at = ?1 WHERE set_id = ?2 AND deleted_at IS NULL",
      w.now(), id);
  w.conn.execute(
      "UPDATE presentation_versions SET deleted_at = ?1, updated_at = ?1 WHERE set_id = ?2 AND deleted_at IS NULL",
      w.now(), id);
  // This last update also tells whether the set was live. The throw skips the log call, so a
  // failed delete logs nothing.
  if (w.conn.execute("UPDATE presentation_sets SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND "
                     "deleted_at IS NULL",
                     w.now(), id) == 0)
    throw AppError::invalid("presentation set not found: " + std::string(id));
  w.log(kTable, id, "delete");
}

}  // namespace mosk::presenter
