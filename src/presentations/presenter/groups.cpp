/*
 * Creates, renames, folds, orders and deletes the groups that cluster one axis of a grid. The axis
 * of a group decides two things used throughout: which table holds its members and which column
 * holds its parent. Siblings are the live groups with the same parent and axis, and reordering and
 * deleting work within that circle. Edits return rows read back from the database, except the
 * delete, which moves the members first and then marks the group deleted.
 */
#include "presentations/presenter/groups.h"

#include <optional>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::presenter {

namespace {

constexpr std::string_view kTable = "presentation_groups";

AppError group_not_found(std::string_view id) { return AppError::invalid("group not found: " + std::string(id)); }

// The table of a group's members: subjects for a row group, presentation
// versions for any other.
std::string_view member_table(std::string_view axis) {
  // Anything but "row" falls through to versions, so the axis has to be a checked or stored one.
  return axis == "row" ? "presentation_subjects" : "presentation_versions";
}

// Must give the id held in the column that group_parent_column names for the same axis, because
// delete_group compares the two.
std::optional<std::string> parent_of(const PresentationGroup& g) {
  if (g.axis == "column") return g.row_group_id;
  return g.set_id;
}

}  // namespace

void check_axis(std::string_view axis) { rules::require_in_set(kAxes, axis, "axis must be one of: "); }

PresentationGroup create_group(dispatch::Write& w, std::string_view parent_id, std::string_view axis,
                               std::string_view label) {
  // The general check runs first, so an unknown axis is not reported as retired. Past both checks
  // only "row" is left, which is why the SQL below writes 'row' and a NULL row_group_id outright.
  check_axis(axis);
  if (axis == "column") throw AppError::invalid("column groups are retired (v82)");
  const std::string trimmed = rules::require_name(label, "group label cannot be empty");
  const std::string id = new_uuid();
  const double position = rules::next_position(w.conn, kTable, "set_id = ?1 AND axis = 'row'", parent_id);
  w.conn.execute(
      "INSERT INTO presentation_groups (id, set_id, axis, label, position, row_group_id, created_at, updated_at, "
      "updated_by) VALUES (?1, ?2, 'row', ?3, ?4, NULL, ?5, ?5, 'solo')",
      id, parent_id, trimmed, position, w.now());
  return get_group(w.conn, id);
}

PresentationGroup rename_group(dispatch::Write& w, std::string_view id, std::string_view label) {
  const std::string trimmed = rules::require_name(label, "group label cannot be empty");
  // Zero changed rows means the id is unknown or already deleted; both get the same refusal.
  if (w.conn.execute("UPDATE presentation_groups SET label = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                     trimmed, w.now(), id) == 0)
    throw group_not_found(id);
  return get_group(w.conn, id);
}

PresentationGroup set_group_collapsed(dispatch::Write& w, std::string_view id, bool collapsed) {
  if (w.conn.execute(
          "UPDATE presentation_groups SET collapsed = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
          collapsed, w.now(), id) == 0)
    throw group_not_found(id);
  return get_group(w.conn, id);
}

std::vector<PresentationGroup> reorder_groups(dispatch::Write& w, std::string_view parent_id, std::string_view axis,
                                              const std::vector<std::string>& ordered_ids) {
  check_axis(axis);
  // A column name cannot be a bound parameter, so it is joined into the text; the parent and axis
  // values are bound.
  const std::string where = std::string(group_parent_column(axis)) + " = ?1 AND axis = ?2 AND deleted_at IS NULL";
  const auto live = db::query_rows(
      w.conn, "SELECT id FROM presentation_groups WHERE " + where, [](const db::Statement& st) { return st.get_text(0); },
      parent_id, axis);
  // The live ids are read in this same write, so the given order is compared with the current
  // groups. Given b, a, c, the positions become b 1.0, a 2.0, c 3.0.
  rules::renumber(w, kTable, "presentation_groups_reorder", live, ordered_ids);
  return list_groups(w.conn, parent_id, axis);
}

int64_t group_member_count(db::Connection& conn, std::string_view id) {
  // Loaded for its axis, which picks the table to count in, and to refuse a group that is not
  // live.
  const PresentationGroup g = get_group(conn, id);
  return conn.query_int("SELECT COUNT(*) FROM " + std::string(member_table(g.axis)) +
                            " WHERE group_id = ?1 AND deleted_at IS NULL",
                        id);
}

void delete_group(dispatch::Write& w, std::string_view id) {
  const PresentationGroup g = get_group(w.conn, id);
  const std::optional<std::string> parent = parent_of(g);
  // Shared by the count and both neighbour searches, so they agree on what a sibling is. It uses
  // ?1 and ?2; the searches add the position as ?3.
  const std::string siblings = "FROM presentation_groups WHERE " + std::string(group_parent_column(g.axis)) +
                               " = ?1 AND axis = ?2 AND deleted_at IS NULL";
  // The count includes the group itself, so 1 means it has no sibling.
  if (w.conn.query_int("SELECT COUNT(*) " + siblings, parent, g.axis) < 2)
    throw AppError::invalid("Cannot delete the last group - every set needs at least one on this axis.");
  // The next sibling by position, else the previous one; siblings sharing
  // the group's own position are never chosen, ties among the others go to
  // the earlier created.
  std::optional<std::string> receiver = w.conn.query_opt_text(
      "SELECT id " + siblings + " AND position > ?3 ORDER BY position ASC, created_at ASC, id ASC LIMIT 1", parent,
      g.axis, g.position);
  // With groups at 1.0, 2.0 and 3.0, deleting the middle one picks 3.0 above; deleting the last
  // finds nothing higher and picks 2.0 here.
  if (!receiver)
    receiver = w.conn.query_opt_text(
        "SELECT id " + siblings + " AND position < ?3 ORDER BY position DESC, created_at ASC, id ASC LIMIT 1", parent,
        g.axis, g.position);
  if (!receiver)
    throw AppError::invalid("no neighbouring group found for " + std::string(id) +
                            " - unreachable once live_count > 1 is confirmed");
  // Without this move live members would keep pointing at a deleted group. Members already deleted
  // keep their old group_id.
  w.conn.execute("UPDATE " + std::string(member_table(g.axis)) +
                     " SET group_id = ?1, updated_at = ?2 WHERE group_id = ?3 AND deleted_at IS NULL",
                 *receiver, w.now(), id);
  w.conn.execute("UPDATE presentation_groups SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
}

}  // namespace mosk::presenter
