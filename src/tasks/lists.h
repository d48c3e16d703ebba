#pragma once
// Task lists: the top-level containers of either task store. Reads take the
// store's connection; changes run inside the write path of the chosen store
// (one timestamp, one transaction, one change-log row on "task_lists").
// A list is live while its deleted_at is NULL; only live lists are seen.
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/tasks.h"

namespace mosk::tasks::lists {

using records::TaskListRow;

// The live lists by position, then created_at.
std::vector<TaskListRow> list_task_lists(db::Connection& conn);
// The live list; db::NoRowsError when there is none (read right after a write).
TaskListRow get_task_list(db::Connection& conn, const std::string& id);
// A new list after the last live one (the first gets 1.0), view_config "{}".
TaskListRow create_task_list(dispatch::Write& w, const std::string& name);
// A name equal to the stored one, byte for byte, writes nothing.
TaskListRow rename_task_list(dispatch::Write& w, const std::string& id, const std::string& name);
// Stores the text as given (checked by the caller), also when unchanged.
TaskListRow set_task_list_view_config(dispatch::Write& w, const std::string& id, const std::string& config);
// The complete-set reorder over the store's live lists; returns them after it.
std::vector<TaskListRow> reorder_task_lists(dispatch::Write& w, const std::vector<std::string>& ordered_ids);
// Soft-deletes the list row alone: its fields, groups and tasks stay as they are.
void delete_task_list(dispatch::Write& w, const std::string& id);

TaskListRow task_list_from_row(const db::Statement& st);

}  // namespace mosk::tasks::lists
