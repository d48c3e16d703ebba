#pragma once
// What the tool bar shows about each tool: a deadline that needs attention,
// and whether the tool holds any live content yet.
#include "db/sqlite.h"
#include "project/project_records.h"
#include "util/time.h"

namespace mosk::project {

// byggesak: the live permit cases' rollup has a next deadline; tasks: a live
// task is due or urgent on `today` (UTC).
ToolDeadlines tool_deadlines(db::Connection& conn, Date today);

// One query: a live item on a live board, a live drawing, a second live
// version, a live permit case, a live task in a live list, a live schedule
// item.
ToolPresence tool_presence(db::Connection& conn);

}  // namespace mosk::project
