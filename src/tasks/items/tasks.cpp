/*
 * Creates, moves, groups, orders and deletes tasks, keeping subtasks one level deep and in their
 * parent's list. Writers first look up the live task with find_placement or a shared check, refuse
 * what breaks a rule, then write, log and read back. Positions are counted separately for
 * top-level tasks and for the subtasks of one parent. Statements on subtasks run before the one on
 * their parent, and both belong to the caller's Write.
 */
#include "tasks/items/tasks.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "tasks/checks.h"
#include "util/ids.h"

namespace mosk::tasks::items {

namespace {

// Built from kTaskColumns, as is the list query, so that row_to_task can read the rows of both by
// index.
const std::string kSelectOne =
    "SELECT " + std::string(kTaskColumns) + " FROM tasks WHERE id = ?1 AND deleted_at IS NULL";
const std::string kSelectList = "SELECT " + std::string(kTaskColumns) +
                                " FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL"
                                " ORDER BY position ASC, created_at ASC";

// Where a live task sits; none when there is no such task or the read fails
// (callers answer with their own not-found message).
struct Placement {
  std::string list_id;
  // None marks a top-level task; this is what the one-level rule and the refusals for subtasks
  // test.
  std::optional<std::string> parent_task_id;
  std::optional<std::string> group_id;
};
std::optional<Placement> find_placement(db::Connection& conn, const std::string& id) {
  return rules::find_row(
      conn, "SELECT list_id, parent_task_id, group_id FROM tasks WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return Placement{st.get_text(0), st.get_opt_text(1), st.get_opt_text(2)};
      },
      id);
}

// The list of a live group; "task group not found: ID" when there is none.
std::string live_group_list(db::Connection& conn, const std::string& group_id) {
  // Returns the list instead of a yes or no, so callers can tell a missing group from one that
  // belongs to another list.
  auto list = rules::find_text(conn, "SELECT list_id FROM task_groups WHERE id = ?1 AND deleted_at IS NULL", group_id);
  if (!list) fail("task group not found: " + group_id);
  return *list;
}

// One past the last live top-level task of the list; a failing read counts
// as an empty list.
double next_top_level_position(db::Connection& conn, const std::string& list_id) {
  try {
    // The maximum is 0.0 when the list has no live top-level task, so the first one gets 1.0; with
    // a last position of 3.0 the next gets 4.0.
    return query_max_top_level_position(conn, list_id) + 1.0;
  } catch (const db::SqliteError&) {
    return 1.0;
  }
}

}  // namespace

// The sixteen indexes follow the order of kTaskColumns. A column added, removed or moved there
// must be matched here, or values land in the wrong members.
TaskRow row_to_task(const db::Statement& st) {
  return TaskRow{st.get_text(0),      st.get_text(1),      st.get_opt_text(2),  st.get_opt_text(3),
                 st.get_text(4),      st.get_bool(5),      st.get_opt_text(6),  st.get_double(7),
                 st.get_text(8),      st.get_opt_text(9),  st.get_text(10),     st.get_opt_text(11),
                 st.get_opt_text(12), st.get_opt_text(13), st.get_text(14),     st.get_text(15)};
}

TaskRow get_task(db::Connection& conn, const std::string& id) {
  return db::query_row(conn, kSelectOne, row_to_task, id);
}

std::vector<TaskRow> list_tasks_in_list(db::Connection& conn, const std::string& list_id) {
  // Subtasks come back in the same flat result as top-level tasks. Their positions count from
  // their own siblings, so a subtask may stand ahead of its parent, and nesting has to go by
  // parent_task_id.
  return db::query_rows(conn, kSelectList, row_to_task, list_id);
}

const std::string& list_tasks_sql() { return kSelectList; }

TaskRow create_task(dispatch::Write& w, const std::string& list_id, const std::string& title,
                    const std::optional<std::string>& group_id, const std::optional<std::string>& parent_task_id) {
  const std::string id = new_uuid();
  require_live_list(w.conn, list_id);
  if (parent_task_id) {
    // The parent must be live, in the same list and itself top-level; the last test is what keeps
    // the tree at one level.
    auto parent = find_placement(w.conn, *parent_task_id);
    if (!parent) fail("parent task not found: " + *parent_task_id);
    if (parent->list_id != list_id) fail("parent task belongs to a different list");
    if (parent->parent_task_id) fail("subtasks cannot have subtasks (one level only)");
  }
  if (group_id && live_group_list(w.conn, *group_id) != list_id) fail("task group belongs to a different list");
  // A subtask is numbered among its siblings and any other task among the list's top-level tasks.
  // In a list whose top-level tasks end at 5.0, a new top-level task gets 6.0, whatever positions
  // the subtasks hold.
  const double position = parent_task_id
                              ? rules::next_position_or_first(w.conn, "tasks", "parent_task_id = ?1", *parent_task_id)
                              : next_top_level_position(w.conn, list_id);
  // ?7 fills both timestamps. Columns not named here, such as done and field_values, take the
  // table's defaults.
  w.conn.execute(
      "INSERT INTO tasks (id, list_id, parent_task_id, group_id, title, position, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      id, list_id, parent_task_id, group_id, title, position, w.now());
  w.log("tasks", id, "insert");
  return get_task(w.conn, id);
}

TaskRow rename_task(dispatch::Write& w, const std::string& id, const std::string& title) {
  rename_live(w, "tasks", "title", "task", id, title);
  return get_task(w.conn, id);
}

TaskRow move_task_to_list(dispatch::Write& w, const std::string& id, const std::string& dest_list_id) {
  auto task = find_placement(w.conn, id);
  if (!task) fail("task not found: " + id);
  if (task->parent_task_id)
    fail("a subtask cannot be moved to a different list on its own - move its parent task instead");
  require_live_list(w.conn, dest_list_id);
  // Placed after the checks, so a subtask or a list that is not live is refused first. Moving a
  // task to the list it is already in then writes and logs nothing, and it keeps its group and
  // position.
  if (dest_list_id == task->list_id) return get_task(w.conn, id);
  // The old position has no meaning among the destination's tasks, so the task goes to the end
  // there.
  const double position = next_top_level_position(w.conn, dest_list_id);
  // The live subtasks follow their parent; they keep their positions and get no log row of their own.
  w.conn.execute("UPDATE tasks SET list_id = ?1, updated_at = ?2 WHERE parent_task_id = ?3 AND deleted_at IS NULL",
                 dest_list_id, w.now(), id);
  // The group is cleared because it belongs to the list being left. The id needs no live test
  // here, since find_placement has already found the live task.
  w.conn.execute("UPDATE tasks SET list_id = ?1, group_id = NULL, position = ?2, updated_at = ?3 WHERE id = ?4",
                 dest_list_id, position, w.now(), id);
  w.log("tasks", id, "update", "list_id", dispatch::json_text(task->list_id), dispatch::json_text(dest_list_id));
  return get_task(w.conn, id);
}

TaskRow set_task_group(dispatch::Write& w, const std::string& id, const std::optional<std::string>& group_id) {
  auto task = find_placement(w.conn, id);
  if (!task) fail("task not found: " + id);
  if (task->parent_task_id) fail("a subtask cannot be moved into a group");
  // Passing none skips this test and takes the task out of its group.
  if (group_id && live_group_list(w.conn, *group_id) != task->list_id) fail("task group belongs to a different list");
  // Equal covers both sides being none. The checks above still run, so an unusable group is
  // reported before this shortcut is reached.
  if (group_id == task->group_id) return get_task(w.conn, id);
  w.conn.execute("UPDATE tasks SET group_id = ?1, updated_at = ?2 WHERE id = ?3", group_id, w.now(), id);
  w.log("tasks", id, "update", "group_id", dispatch::json_text_or_null(task->group_id),
        dispatch::json_text_or_null(group_id));
  return get_task(w.conn, id);
}

std::vector<TaskRow> reorder_tasks(dispatch::Write& w, const std::string& list_id,
                                   const std::optional<std::string>& parent_task_id,
                                   const std::vector<std::string>& ordered_ids) {
  // One call reorders one set of siblings: the subtasks of the given parent, or the top-level
  // tasks when no parent is given. The live ids of that set are what ordered_ids has to match.
  const auto live =
      parent_task_id
          ? rules::texts(w.conn,
                         "SELECT id FROM tasks WHERE list_id = ?1 AND parent_task_id = ?2 AND deleted_at IS NULL",
                         list_id, *parent_task_id)
          : rules::texts(w.conn,
                         "SELECT id FROM tasks WHERE list_id = ?1 AND parent_task_id IS NULL AND deleted_at IS NULL",
                         list_id);
  rules::renumber(w, "tasks", "tasks_reorder", live, ordered_ids);
  // Returns the whole list, not just the siblings that were renumbered.
  return list_tasks_in_list(w.conn, list_id);
}

void delete_task(dispatch::Write& w, const std::string& id) {
  // Must come first: the UPDATE below goes by parent id alone and would not notice that the parent
  // is missing or already deleted. Subtasks deleted earlier keep their own deleted_at, because
  // that statement touches live ones.
  require_live(w.conn, "tasks", "task", id);
  // The live subtasks end with their parent, at the same moment, without log rows of their own.
  w.conn.execute("UPDATE tasks SET deleted_at = ?1, updated_at = ?1 WHERE parent_task_id = ?2 AND deleted_at IS NULL",
                 w.now(), id);
  soft_delete(w, "tasks", id);
}

double query_max_top_level_position(db::Connection& conn, std::string_view list_id) {
  auto st = conn.prepare(
      "SELECT COALESCE(MAX(position), 0.0) FROM tasks "
      "WHERE list_id = ?1 AND parent_task_id IS NULL AND deleted_at IS NULL");
  st.bind(1, list_id);
  // An aggregate without GROUP BY yields exactly one row even when no task matches, and COALESCE
  // turns its NULL into 0.0, so the result of step needs no test before the read.
  st.step();
  return st.get_double(0);
}

}  // namespace mosk::tasks::items
