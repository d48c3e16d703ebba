/*
 * Keeps the sections of a task list as rows of task_groups, where a row with deleted_at set counts
 * as gone. A change runs on the connection inside the Write, takes its timestamps from w.now(),
 * and, deletion apart, ends by reading the row or the whole list back, so the caller receives what
 * is stored. Both selects feed task_group_from_row. Deleting a group detaches its tasks first and
 * ends the group row last.
 */
#include "tasks/groups.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "tasks/checks.h"
#include "util/ids.h"

namespace mosk::tasks::groups {

namespace {

constexpr const char* kSelectLive =
    "SELECT id, list_id, name, position, collapsed, created_at, updated_at FROM task_groups"
    " WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC";
constexpr const char* kSelectOne =
    "SELECT id, list_id, name, position, collapsed, created_at, updated_at FROM task_groups"
    " WHERE id = ?1 AND deleted_at IS NULL";

constexpr const char* kKind = "task group";

}  // namespace

// Reads by column index, so both selects above must keep these seven columns in this order. The
// collapsed flag is stored as an integer; a nonzero value reads as folded.
TaskGroupRow task_group_from_row(const db::Statement& st) {
  return TaskGroupRow{st.get_text(0), st.get_text(1), st.get_text(2), st.get_double(3),
                      st.get_int(4) != 0, st.get_text(5), st.get_text(6)};
}

std::vector<TaskGroupRow> list_task_groups(db::Connection& conn, const std::string& list_id) {
  return db::query_rows(conn, kSelectLive, task_group_from_row, list_id);
}

TaskGroupRow get_task_group(db::Connection& conn, const std::string& id) {
  return db::query_row(conn, kSelectOne, task_group_from_row, id);
}

TaskGroupRow create_task_group(dispatch::Write& w, const std::string& list_id, const std::string& name) {
  const std::string id = new_uuid();
  require_live_list(w.conn, list_id);
  const double position = rules::next_position_or_first(w.conn, "task_groups", "list_id = ?1", list_id);
  // ?5 fills both timestamps, so a new group starts with created_at equal to updated_at. The
  // collapsed column is left out and takes the table's default.
  w.conn.execute(
      "INSERT INTO task_groups (id, list_id, name, position, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      id, list_id, name, position, w.now());
  w.log("task_groups", id, "insert");
  return get_task_group(w.conn, id);
}

TaskGroupRow rename_task_group(dispatch::Write& w, const std::string& id, const std::string& name) {
  rename_live(w, "task_groups", "name", kKind, id, name);
  return get_task_group(w.conn, id);
}

TaskGroupRow set_task_group_collapsed(dispatch::Write& w, const std::string& id, bool collapsed) {
  // The live test sits inside the UPDATE, so the count of changed rows doubles as the existence
  // check. SQLite counts matched rows: setting an unchanged flag still gives 1, and 0 means the id
  // is unknown or deleted.
  const int64_t changed = w.conn.execute(
      "UPDATE task_groups SET collapsed = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
      collapsed, w.now(), id);
  if (changed == 0) throw AppError::invalid(std::string(kKind) + " not found: " + id);
  return get_task_group(w.conn, id);
}

std::vector<TaskGroupRow> reorder_task_groups(dispatch::Write& w, const std::string& list_id,
                                              const std::vector<std::string>& ordered_ids) {
  // These ids form the set that ordered_ids is held against; the query needs no ORDER BY because
  // the new order comes from the caller.
  auto live = rules::texts(w.conn, "SELECT id FROM task_groups WHERE list_id = ?1 AND deleted_at IS NULL", list_id);
  rules::renumber(w, "task_groups", "task_groups_reorder", live, ordered_ids);
  return list_task_groups(w.conn, list_id);
}

void delete_task_group(dispatch::Write& w, const std::string& id) {
  // Must come before the UPDATE, which looks at tasks alone and would not notice that the group is
  // missing.
  require_live(w.conn, "task_groups", kKind, id);
  // Its live tasks stay in the list, outside every group; they get no log row of their own.
  w.conn.execute("UPDATE tasks SET group_id = NULL, updated_at = ?1 WHERE group_id = ?2 AND deleted_at IS NULL",
                 w.now(), id);
  soft_delete(w, "task_groups", id);
}

}  // namespace mosk::tasks::groups
