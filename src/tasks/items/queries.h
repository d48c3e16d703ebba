#pragma once
// What needs attention now: the due-or-urgent query of either task store,
// the one the command tasks_due_or_urgent answers with and that views of the
// open project (home, tool-bar deadline flags, recent-project facts) run on
// the project connection inside their own work.
#include <vector>

#include "db/sqlite.h"
#include "records/due_task.h"
#include "util/time.h"

namespace mosk::tasks::items {

// Days after `today` that still count as due soon (both ends included).
inline constexpr int kDueSoonDays = 2;

// The open tasks (done 0, live, in a live list; subtasks alike) whose stored
// due_date is on or before today + 2 days, compared as YYYY-MM-DD text, or
// whose priority is exactly "high". Reason: "overdue" before `today`,
// "due_soon" up to today + 2, "high_priority_only" otherwise (no due date,
// one that does not read as a date, or a later one). Sorted by
// records::sort_due_or_urgent. `today` is the caller's current UTC date.
// Reads only (no transaction); db::SqliteError when the query fails.
std::vector<records::DueOrUrgentTask> list_due_or_urgent(db::Connection& conn, Date today);

}  // namespace mosk::tasks::items
