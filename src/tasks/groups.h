#pragma once
// Task groups: the foldable sections of one task list, in either store.
// Changes other than folding log one row on "task_groups"; folding writes
// no change-log row and leaves meta alone. A group never changes its list.
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/tasks.h"

namespace mosk::tasks::groups {

using records::TaskGroupRow;

// The live groups carrying `list_id` by position, then created_at; the list
// itself is not consulted (a deleted list still shows its live groups).
std::vector<TaskGroupRow> list_task_groups(db::Connection& conn, const std::string& list_id);
// The live group; db::NoRowsError when there is none (read right after a write).
TaskGroupRow get_task_group(db::Connection& conn, const std::string& id);
// A new unfolded group after the list's last live group; the list must be live.
TaskGroupRow create_task_group(dispatch::Write& w, const std::string& list_id, const std::string& name);
// A name equal to the stored one, byte for byte, writes nothing.
TaskGroupRow rename_task_group(dispatch::Write& w, const std::string& id, const std::string& name);
// Sets the flag and updated_at, also when unchanged; nothing logged.
TaskGroupRow set_task_group_collapsed(dispatch::Write& w, const std::string& id, bool collapsed);
// The complete-set reorder over the list's live groups; returns them after it.
std::vector<TaskGroupRow> reorder_task_groups(dispatch::Write& w, const std::string& list_id,
                                              const std::vector<std::string>& ordered_ids);
// Soft-deletes the group; its live tasks stay in the list outside every group.
void delete_task_group(dispatch::Write& w, const std::string& id);

TaskGroupRow task_group_from_row(const db::Statement& st);

}  // namespace mosk::tasks::groups
