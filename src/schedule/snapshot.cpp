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
  st.reset();
  for (auto& c : out) c.exceptions = calendars::list_exceptions(conn, c.id);
  return out;
}

}  // namespace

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
  auto each = [&w](const auto& row) {
    w.element();
    json::write_to(w, row);
  };
  w.begin_object();
  w.key("items");
  w.begin_array();
  items::for_each_item(conn, each);
  w.end_array();
  w.key("dependencies");
  w.begin_array();
  dependencies::for_each_dependency(conn, each);
  w.end_array();
  w.key("calendars");
  json::write_to(w, list_calendars(conn));
  w.key("data_date");
  json::write_to(w, db::meta_get(conn, items::kDataDateKey));
  w.key("active_baseline_id");
  json::write_to(w, baselines::active_baseline_id(conn));
  w.key("baselines");
  json::write_to(w, baselines::list_baselines(conn));
  w.key("active_baseline_bars");
  w.begin_array();
  baselines::for_each_active_baseline_bar(conn, each);
  w.end_array();
  w.key("task_links");
  json::write_to(w, task_link_counts(conn));
  w.key("permit_case_state");
  json::write_to(w, byggesak::permit_case_state_for_schedule(conn, today));
  w.end_object();
}

}  // namespace mosk::schedule::snapshot
