#pragma once
// Everything the interface needs to show one task list, or one group of it,
// in one read: the list's name, its live fields and groups, and its live
// tasks (done or not, subtasks flat among them, the reader nests them by
// parentTaskId), each by position then created_at. Reads only.
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/schedule.h"
#include "util/time.h"

namespace mosk::tasks::snapshot {

// None when the list is not live (or its name cannot be read), or when
// `group_id` is given and is not a live group of the list; then only that
// group, its tasks and their subtasks are in the snapshot. Stored options and
// values that are not JSON are sent as {}. snapshotAt is `clock` read after
// the reads. db::SqliteError when reading groups, fields or tasks fails.
std::optional<records::TaskListSnapshot> task_list_snapshot(db::Connection& conn, const std::string& list_id,
                                                            const std::optional<std::string>& group_id,
                                                            const Clock& clock);

}  // namespace mosk::tasks::snapshot
