#pragma once
// Tasks: the rows of a task list, in either store, with one level of
// subtasks. A subtask's parent is a live top-level task of the same list and
// a subtask never carries a group. All live top-level tasks of a list form one
// sibling set (whatever their groups), the live subtasks of one parent
// another; positions order a set ascending, ties by created_at.
//
// Each change runs inside the write path of the chosen store and logs one
// row on "tasks"; a change that finds nothing to do writes nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/tasks.h"

namespace mosk::tasks::items {

using records::TaskRow;

// The select list of every full read of a task, in TaskRow's order.
inline constexpr std::string_view kTaskColumns =
    "id, list_id, parent_task_id, group_id, title, done, notes, position, field_values, schedule_item_id, "
    "attachments, due_date, priority, assignee_name, created_at, updated_at";

// One row of kTaskColumns.
TaskRow row_to_task(const db::Statement& st);
// The live task; db::NoRowsError when there is none (read right after a write).
TaskRow get_task(db::Connection& conn, const std::string& id);
// The live tasks carrying `list_id`, top-level and subtasks interleaved, by
// position then created_at. The list itself is not consulted.
std::vector<TaskRow> list_tasks_in_list(db::Connection& conn, const std::string& list_id);
// Its statement (?1 the list id), for a list answered straight from its rows.
const std::string& list_tasks_sql();

// A new task at the end of its sibling set. `title` is trimmed and not empty,
// and at most one of `group_id` / `parent_task_id` is given (the caller's
// checks). Invalid when the list, parent or group is not live, the parent is
// of another list or a subtask itself, or the group is of another list.
TaskRow create_task(dispatch::Write& w, const std::string& list_id, const std::string& title,
                    const std::optional<std::string>& group_id, const std::optional<std::string>& parent_task_id);
// A title equal to the stored one, byte for byte, writes nothing.
TaskRow rename_task(dispatch::Write& w, const std::string& id, const std::string& title);
// A top-level task moves to the end of the destination's top-level tasks,
// out of every group, taking its live subtasks along (one log row); a
// subtask is refused, even towards its own list. The task's own list writes
// nothing.
TaskRow move_task_to_list(dispatch::Write& w, const std::string& id, const std::string& dest_list_id);
// Puts a top-level task into a group of its list, or out of every group
// (none); the position stays. A subtask is refused.
TaskRow set_task_group(dispatch::Write& w, const std::string& id, const std::optional<std::string>& group_id);
// The complete-set reorder of one sibling set: the list's top-level tasks
// across all groups, or the subtasks of `parent_task_id`. Returns every live
// task of the list afterwards.
std::vector<TaskRow> reorder_tasks(dispatch::Write& w, const std::string& list_id,
                                   const std::optional<std::string>& parent_task_id,
                                   const std::vector<std::string>& ordered_ids);
// Soft-deletes the task and its live subtasks with one timestamp; one log row.
void delete_task(dispatch::Write& w, const std::string& id);

// The largest position of a live top-level task of the list; 0.0 for none.
double query_max_top_level_position(db::Connection& conn, std::string_view list_id);

}  // namespace mosk::tasks::items
