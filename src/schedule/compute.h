#pragma once
// The schedule computation over the stored schedule: reads the live items,
// the live links, the default calendar and the data date, builds the
// engine's input (cpm.h) and runs it. It opens no transaction, so a caller
// inside one sees its own uncommitted rows, and it writes nothing.
//
// Items and links are read in one scan per table that fetches only what
// the computation uses and the storage types of the rest; a row the full
// reads (items::list_items, dependencies::list_dependencies) would refuse,
// or items that share a position, send it to those reads, so every result
// and every error is theirs.
//
// Unreadable stored dates are not failures: a bad data date falls back, a
// bad planned start or constraint date counts as absent, a bad exception
// date is skipped, and a work week that does not parse is Monday to Friday.
#include <vector>

#include "db/sqlite.h"
#include "schedule/cpm.h"
#include "schedule/work_calendar.h"
#include "util/time.h"

namespace mosk::schedule::compute {

// The oldest live default calendar with its live exceptions; Monday to
// Friday without exceptions when there is none or its lookup fails. Throws
// db::SqliteError when the exceptions cannot be read.
WorkCalendar load_work_calendar(db::Connection& conn);

// The engine's input, its links given as arcs. The anchor is the data date,
// else the earliest readable planned start of any live item, else `today`.
// Items with live children (summary items) take no part, nor do links that
// touch them. Throws db::SqliteError.
struct PlanInput {
  cpm::CpmInput input;  // input.links stays empty
  std::vector<cpm::CpmArc> arcs;
};
PlanInput build_input(db::Connection& conn, Date today);

// build_input, then the engine. An engine failure is AppError Invalid
// "schedule CPM: " + its message; database errors pass through.
cpm::ScheduleComputation compute_schedule(db::Connection& conn, Date today);

}  // namespace mosk::schedule::compute
