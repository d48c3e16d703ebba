#pragma once
// The whole stored schedule in one read: items, links, calendars with their
// exceptions, the data date, the baselines with the active one's bars, the
// tasks linked to each item and the project's permit-case state. It runs no
// computation and writes nothing.
#include <vector>

#include "db/sqlite.h"
#include "records/replies.h"
#include "records/schedule.h"
#include "util/time.h"

namespace mosk::schedule::snapshot {

// `today` (UTC) is the day the permit state's deadline is computed for.
// Throws db::SqliteError; nothing is returned in part.
records::ScheduleSnapshot get_snapshot(db::Connection& conn, Date today);

// Per item that live tasks link to: how many, and how many are done. Every
// live task counts, subtasks and tasks of deleted lists included; no order.
std::vector<records::ScheduleTaskLink> task_link_counts(db::Connection& conn);

}  // namespace mosk::schedule::snapshot
