/*
 * Gathers the live schedule data from several stores into one snapshot, either as a record or as
 * JSON sent straight to a writer. Both forms read the same members in the same sequence, so a
 * member added to one belongs in the other too. In the JSON form items, links and baseline bars
 * pass through row by row, while the other members are built as values first.
 */
#include "schedule/snapshot.h"

#include "byggesak/case_state.h"
#include "db/change_log.h"
#include "json/record.h"
#include "schedule/baselines.h"
#include "schedule/calendars.h"
#include "schedule/dependencies.h"
#include "schedule/items.h"

namespace mosk::schedule::snapshot {
namespace {

// Every live calendar, the default first, then the oldest first.
std::vector<records::Calendar> list_calendars(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, name, work_week, is_default, created_at, updated_at FROM calendars "
      "WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at ASC");
  std::vector<records::Calendar> out;
  while (st.step()) out.push_back(calendars::calendar_from_row(st));
  // Ends the calendar query before list_exceptions runs further queries on the same connection,
  // one for each calendar.
  st.reset();
  for (auto& c : out) c.exceptions = calendars::list_exceptions(conn, c.id);
  return out;
}

}  // namespace

// An item with no live task gets no entry rather than a zero. Three tasks with done 1, 0, 1 give a
// count of 3 and 2 done. COALESCE covers a group whose done values are all NULL, for which SUM
// gives NULL.
std::vector<records::ScheduleTaskLink> task_link_counts(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT schedule_item_id, COUNT(*), COALESCE(SUM(done), 0) FROM tasks "
      "WHERE schedule_item_id IS NOT NULL AND deleted_at IS NULL GROUP BY schedule_item_id");
  std::vector<records::ScheduleTaskLink> out;
  while (st.step()) out.push_back({st.get_text(0), st.get_int(1), st.get_int(2)});
  return out;
}

records::ScheduleSnapshot get_snapshot(db::Connection& conn, Date today) {
  records::ScheduleSnapshot s;
  s.items = items::list_items(conn);
  s.dependencies = dependencies::list_dependencies(conn);
  s.calendars = list_calendars(conn);
  s.data_date = db::meta_get(conn, items::kDataDateKey);
  s.active_baseline_id = baselines::active_baseline_id(conn);
  s.baselines = baselines::list_baselines(conn);
  s.active_baseline_bars = baselines::active_baseline_bars(conn);
  s.task_links = task_link_counts(conn);
  s.permit_case_state = byggesak::permit_case_state_for_schedule(conn, today);
  return s;
}

// The members in the record's order (records/replies.h), each read when its
// turn comes, as get_snapshot() reads them.
void write_snapshot(json::Writer& w, db::Connection& conn, Date today) {
  auto member = [&w](std::string_view key, const auto& value) {
    w.key(key);
    json::write_to(w, value);
  };
  // A list member whose rows `for_each` gives one at a time.
  auto streamed = [&](std::string_view key, auto for_each) {
    // The key and the opening bracket go out before the first row is read, so an empty list still
    // becomes an empty array.
    w.key(key);
    w.begin_array();
    for_each(conn, [&w](const auto& row) {
      w.element();
      json::write_to(w, row);
    });
    w.end_array();
  };
  w.begin_object();
  streamed("items", items::for_each_item);
  streamed("dependencies", dependencies::for_each_dependency);
  member("calendars", list_calendars(conn));
  member("data_date", db::meta_get(conn, items::kDataDateKey));
  member("active_baseline_id", baselines::active_baseline_id(conn));
  member("baselines", baselines::list_baselines(conn));
  streamed("active_baseline_bars", baselines::for_each_active_baseline_bar);
  member("task_links", task_link_counts(conn));
  member("permit_case_state", byggesak::permit_case_state_for_schedule(conn, today));
  w.end_object();
}

}  // namespace mosk::schedule::snapshot
