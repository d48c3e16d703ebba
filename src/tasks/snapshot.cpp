/*
 * Gathers one task list into a single snapshot through separate queries for its name, groups,
 * fields and tasks. The name and group lookups come first because either can end the call with
 * none. A requested group narrows the groups in SQL but the tasks in memory, through of_group; the
 * fields are always those of the whole list.
 */
#include "tasks/snapshot.h"

#include <set>

#include "dispatch/rules.h"
#include "tasks/checks.h"

namespace mosk::tasks::snapshot {

namespace {

using records::TaskSnapshotField;
using records::TaskSnapshotGroup;
using records::TaskSnapshotTask;

// Starts with a space because it is appended straight after a WHERE clause.
constexpr const char* kOrder = " ORDER BY position ASC, created_at ASC";

TaskSnapshotGroup group_from_row(const db::Statement& st) {
  return TaskSnapshotGroup{st.get_text(0), st.get_text(1), st.get_double(2), st.get_bool(3)};
}

TaskSnapshotField field_from_row(const db::Statement& st) {
  return TaskSnapshotField{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
                           records::stored_json_or_empty(st.get_text(4)), st.get_double(5)};
}

TaskSnapshotTask task_from_row(const db::Statement& st) {
  // Parent, group and notes may be NULL in the table and are read as optionals; the other columns
  // are read as plain values. The indexes follow the SELECT in task_list_snapshot.
  return TaskSnapshotTask{st.get_text(0),     st.get_opt_text(1), st.get_opt_text(2),
                          st.get_text(3),     st.get_bool(4),     st.get_opt_text(5),
                          st.get_double(6),   records::stored_json_or_empty(st.get_text(7))};
}

// The tasks of the group, and the subtasks of those tasks, in their order.
std::vector<TaskSnapshotTask> of_group(std::vector<TaskSnapshotTask> tasks, const std::string& group_id) {
  // Collected in a pass of its own, since by position a subtask can come before its parent. With A
  // in group g1, B a subtask of A and C in g2, asking for g1 gives parents = {A}; A stays by its
  // group, B by its parent, and C goes.
  std::set<std::string> parents;
  for (const auto& t : tasks)
    if (t.group_id == group_id) parents.insert(t.id);
  std::erase_if(tasks, [&](const TaskSnapshotTask& t) {
    // A subtask carries no group, so its empty group_id differs from the wanted one and only the
    // parent test can keep it. One level of parents is enough because subtasks do not nest.
    return t.group_id != group_id && !(t.parent_task_id && parents.contains(*t.parent_task_id));
  });
  return tasks;
}

}  // namespace

std::optional<records::TaskListSnapshot> task_list_snapshot(db::Connection& conn, const std::string& list_id,
                                                            const std::optional<std::string>& group_id,
                                                            const Clock& clock) {
  auto name = rules::find_text(conn, "SELECT name FROM task_lists WHERE id = ?1 AND deleted_at IS NULL", list_id);
  if (!name) return std::nullopt;

  const std::string groups_sql =
      std::string("SELECT id, name, position, collapsed FROM task_groups WHERE list_id = ?1 AND deleted_at IS NULL");
  auto groups = group_id
                    ? db::query_rows(conn, groups_sql + " AND id = ?2" + kOrder, group_from_row, list_id, *group_id)
                    : db::query_rows(conn, groups_sql + kOrder, group_from_row, list_id);
  // No groups is a normal result for a whole list; it means "not found" only when a certain group
  // was asked for.
  if (group_id && groups.empty()) return std::nullopt;

  auto fields = db::query_rows(conn,
                               std::string("SELECT id, key, label, type, options, position FROM task_fields"
                                           " WHERE list_id = ?1 AND deleted_at IS NULL") +
                                   kOrder,
                               field_from_row, list_id);
  auto tasks =
      db::query_rows(conn,
                     std::string("SELECT id, parent_task_id, group_id, title, done, notes, position, field_values"
                                 " FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL") +
                         kOrder,
                     task_from_row, list_id);
  if (group_id) tasks = of_group(std::move(tasks), *group_id);

  return records::TaskListSnapshot{list_id,          group_id,         format_rfc3339(clock()), *name,
                                   std::move(fields), std::move(groups), std::move(tasks)};
}

}  // namespace mosk::tasks::snapshot
