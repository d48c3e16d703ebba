/*
 * Reads and changes the task list rows of whichever store the connection belongs to. Every lookup
 * filters on deleted_at, so a deleted list behaves like an id that never existed. A change first
 * settles that its target is live where it needs one, then writes and logs within the caller's
 * Write, and those that return a single list read it back on the same connection, so the answer is
 * the stored row.
 */
#include "tasks/lists.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "tasks/checks.h"
#include "util/ids.h"

namespace mosk::tasks::lists {

namespace {

// The column order is fixed by task_list_from_row, which picks values by index; a column added
// here must also go into kSelectOne at the same place.
constexpr const char* kSelectLive =
    "SELECT id, name, position, view_config, created_at, updated_at FROM task_lists"
    " WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC";
constexpr const char* kSelectOne =
    "SELECT id, name, position, view_config, created_at, updated_at FROM task_lists"
    " WHERE id = ?1 AND deleted_at IS NULL";

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("task list not found: " + id); }

}  // namespace

TaskListRow task_list_from_row(const db::Statement& st) {
  return TaskListRow{st.get_text(0), st.get_text(1), st.get_double(2),
                     st.get_text(3), st.get_text(4), st.get_text(5)};
}

std::vector<TaskListRow> list_task_lists(db::Connection& conn) {
  return db::query_rows(conn, kSelectLive, task_list_from_row);
}

TaskListRow get_task_list(db::Connection& conn, const std::string& id) {
  return db::query_row(conn, kSelectOne, task_list_from_row, id);
}

TaskListRow create_task_list(dispatch::Write& w, const std::string& name) {
  const std::string id = new_uuid();
  const double position = rules::next_position_or_first(w.conn, "task_lists", "");
  // ?4 fills both timestamps, so a new list has created_at equal to updated_at. view_config is not
  // named and takes the column's default.
  w.conn.execute("INSERT INTO task_lists (id, name, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                 id, name, position, w.now());
  w.log("task_lists", id, "insert");
  return get_task_list(w.conn, id);
}

TaskListRow rename_task_list(dispatch::Write& w, const std::string& id, const std::string& name) {
  rename_live(w, "task_lists", "name", "task list", id, name);
  return get_task_list(w.conn, id);
}

TaskListRow set_task_list_view_config(dispatch::Write& w, const std::string& id, const std::string& config) {
  // This one read serves as the live check and also supplies the old value for the log row, so it
  // has to come before the UPDATE.
  auto old = rules::find_text(w.conn, "SELECT view_config FROM task_lists WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!old) not_found(id);
  // No deleted_at filter is needed here, because the read above already found the list live in the
  // same write.
  w.conn.execute("UPDATE task_lists SET view_config = ?1, updated_at = ?2 WHERE id = ?3", config, w.now(), id);
  w.log("task_lists", id, "update", "view_config", *old, config);
  return get_task_list(w.conn, id);
}

std::vector<TaskListRow> reorder_task_lists(dispatch::Write& w, const std::vector<std::string>& ordered_ids) {
  // Read inside the write, so the given order is held against the lists live at this moment and
  // not against what the caller last saw.
  auto live = rules::texts(w.conn, "SELECT id FROM task_lists WHERE deleted_at IS NULL");
  rules::renumber(w, "task_lists", "task_lists_reorder", live, ordered_ids);
  return list_task_lists(w.conn);
}

void delete_task_list(dispatch::Write& w, const std::string& id) {
  require_live_list(w.conn, id);
  soft_delete(w, "task_lists", id);
}

}  // namespace mosk::tasks::lists
