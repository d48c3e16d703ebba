#include "schedule/snapshot.h"

#include "byggesak/case_state.h"
#include "db/change_log.h"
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

}  // namespace mosk::schedule::snapshot
