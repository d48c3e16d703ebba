/*
 * Creates, renames, reorders, groups and soft-deletes the rows of a set's grid, on the connection
 * of the dispatch::Write that each function is given. Refusals come before the statement they
 * protect, and returned records are read back through the store's getters, so callers see what was
 * stored, not what they passed. Creating and deleting add their own log row; renaming and
 * reordering pass the Write on to shared helpers.
 */
#include "presentations/presenter/subjects.h"

#include <utility>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "presentations/presenter/cells.h"
#include "presentations/presenter/labels.h"
#include "util/ids.h"

namespace mosk::presenter {

namespace {

constexpr std::string_view kTable = "presentation_subjects";
constexpr std::string_view kBlankLabel = "subject label cannot be empty";

AppError subject_not_found(std::string_view id) { return AppError::invalid("subject not found: " + std::string(id)); }

}  // namespace

PresentationSubject create_subject(dispatch::Write& w, std::string_view set_id, std::string_view label) {
  const std::string trimmed = rules::require_name(label, kBlankLabel);
  const std::string id = new_uuid();
  const double position = rules::next_position(w.conn, kTable, "set_id = ?1", set_id);
  // ?5 fills both created_at and updated_at, so a subject that was never changed has two equal
  // stamps.
  w.conn.execute(
      "INSERT INTO presentation_subjects (id, label, position, set_id, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
      id, trimmed, position, set_id, w.now());
  PresentationSubject created = get_subject(w.conn, id);
  w.log(kTable, id, "insert");
  return created;
}

PresentationSubject rename_subject(dispatch::Write& w, std::string_view id, std::string_view label) {
  return rename_label(w, kTable, id, label, "subject not found: ", kBlankLabel, get_subject);
}

std::vector<PresentationSubject> reorder_subjects(dispatch::Write& w, std::string_view set_id,
                                                  const std::vector<std::string>& ordered_ids) {
  // The live ids are read first, as the list the given order is held against; the list returned
  // below is read afterwards and so carries the new positions.
  rules::renumber(w, kTable, "presentation_subjects_reorder", live_ids(w.conn, kTable, "set_id", set_id), ordered_ids);
  return list_subjects(w.conn, set_id);
}

PresentationSubject set_subject_group(dispatch::Write& w, std::string_view id,
                                      const std::optional<std::string>& group_id) {
  std::optional<std::string> subject_set;
  try {
    subject_set = w.conn.query_opt_text("SELECT set_id FROM presentation_subjects WHERE id = ?1 AND deleted_at IS NULL",
                                        id);
  } catch (const db::SqliteError&) {
  }
  if (!subject_set) throw subject_not_found(id);
  // Without a group_id both group checks are skipped and the UPDATE clears the column, which takes
  // the subject out of its group.
  if (group_id) {
    // A group row that cannot be read counts as no group, as for the subject.
    const auto group = rules::find_row(
        w.conn, "SELECT set_id, axis FROM presentation_groups WHERE id = ?1 AND deleted_at IS NULL",
        [](const db::Statement& st) { return std::make_pair(st.get_text(0), st.get_text(1)); }, *group_id);
    if (!group) throw AppError::invalid("group not found: " + *group_id);
    const auto& [group_set, axis] = *group;
    // The set is compared before the axis, so a column group of another set is refused for its
    // set, not for its axis.
    if (group_set != *subject_set) throw AppError::invalid("subject and group belong to different sets");
    if (axis != "row") throw AppError::invalid("group " + *group_id + " is a column group, not a row group");
  }
  w.conn.execute(
      "UPDATE presentation_subjects SET group_id = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
      group_id, w.now(), id);
  return get_subject(w.conn, id);
}

void delete_subject(dispatch::Write& w, std::string_view id) {
  // This has to come before any write: a refused id must leave its cells alone, and the UPDATE
  // below has no deleted_at filter, so a second delete would otherwise overwrite the first
  // deletion time.
  if (!is_live(w.conn, kTable, id)) throw subject_not_found(id);
  clear_cells_of(w.conn, "subject_id", id, w.now());
  w.conn.execute("UPDATE presentation_subjects SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log(kTable, id, "delete");
}

}  // namespace mosk::presenter
