#pragma once
// What the tool bar shows about each tool: a deadline that needs attention,
// and whether the tool holds any live content yet.
#include "db/sqlite.h"
#include "json/record.h"
#include "util/time.h"

namespace mosk::project_facts {

// Which tools need attention: a permit deadline ahead, a task due or urgent.
struct ToolDeadlines {
  bool byggesak = false;
  bool tasks = false;
};
inline auto json_record(json::Tag<ToolDeadlines>) {
  return json::record<ToolDeadlines>("ToolDeadlines", json::field("byggesak", &ToolDeadlines::byggesak),
                                     json::field("tasks", &ToolDeadlines::tasks));
}

// Which tools already hold live content.
struct ToolPresence {
  bool board = false;
  bool plans = false;
  bool versions = false;
  bool byggesak = false;
  bool tasks = false;
  bool schedule = false;
};
inline auto json_record(json::Tag<ToolPresence>) {
  using R = ToolPresence;
  return json::record<R>("ToolPresence", json::field("board", &R::board), json::field("plans", &R::plans),
                         json::field("versions", &R::versions), json::field("byggesak", &R::byggesak),
                         json::field("tasks", &R::tasks), json::field("schedule", &R::schedule));
}

// byggesak: the live permit cases' rollup has a next deadline; tasks: a live
// task is due or urgent on `today` (UTC).
ToolDeadlines tool_deadlines(db::Connection& conn, Date today);

// One query: a live item on a live board, a live drawing, a second live
// version, a live permit case, a live task in a live list, a live schedule
// item.
ToolPresence tool_presence(db::Connection& conn);

}  // namespace mosk::project_facts
