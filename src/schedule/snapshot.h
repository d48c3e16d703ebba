#pragma once
// The whole stored schedule in one read: items, links, calendars with their
// exceptions, the data date, the baselines with the active one's bars, the
// tasks linked to each item and the project's permit-case state. It runs no
// computation and writes nothing.
#include <vector>

#include "db/sqlite.h"
#include "json/writer.h"
#include "records/replies.h"
#include "records/schedule.h"
#include "util/time.h"

namespace mosk::schedule::snapshot {

// `today` (UTC) is the day the permit state's deadline is computed for.
// Throws db::SqliteError; nothing is returned in part.
records::ScheduleSnapshot get_snapshot(db::Connection& conn, Date today);
// The JSON text of get_snapshot()'s record, written as it is read: the items,
// links and bars go to `w` row by row, no list of them is held. Throws as
// get_snapshot() does; what was written is then of no use.
void write_snapshot(json::Writer& w, db::Connection& conn, Date today);

// Per item that live tasks link to: how many, and how many are done. Every
// live task counts, subtasks and tasks of deleted lists included; no order.
std::vector<records::ScheduleTaskLink> task_link_counts(db::Connection& conn);

}  // namespace mosk::schedule::snapshot
