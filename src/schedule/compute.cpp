#include "schedule/compute.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "db/change_log.h"
#include "error/app_error.h"
#include "schedule/calendars.h"
#include "schedule/dates.h"
#include "schedule/dependencies.h"
#include "schedule/items.h"

namespace mosk::schedule::compute {
namespace {

std::optional<cpm::ConstraintKind> constraint_of(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  if (*code == "ALAP") return cpm::ConstraintKind::Alap;
  if (*code == "SNET") return cpm::ConstraintKind::Snet;
  if (*code == "FNLT") return cpm::ConstraintKind::Fnlt;
  if (*code == "MSO") return cpm::ConstraintKind::Mso;
  if (*code == "MFO") return cpm::ConstraintKind::Mfo;
  return std::nullopt;  // "ASAP" and anything unknown
}

cpm::LinkType link_type_of(const std::string& stored) {
  const std::string type = dependencies::stored_link_type(stored);
  if (type == "SS") return cpm::LinkType::SS;
  if (type == "FF") return cpm::LinkType::FF;
  if (type == "SF") return cpm::LinkType::SF;
  return cpm::LinkType::FS;
}

std::optional<Date> stored(const std::optional<std::string>& text) {
  return text ? read_stored_date(*text) : std::nullopt;
}

// The data date, else the earliest readable planned start, else today. A
// data date that is not text is a database error.
Date anchor_of(db::Connection& conn, const std::vector<records::ScheduleItem>& items, Date today) {
  if (auto data_date = db::meta_get(conn, items::kDataDateKey))
    if (auto d = read_stored_date(*data_date)) return *d;
  std::optional<Date> earliest;
  for (const auto& item : items) {
    auto d = stored(item.planned_start);
    if (d && (!earliest || *d < *earliest)) earliest = d;
  }
  return earliest.value_or(today);
}

}  // namespace

WorkCalendar load_work_calendar(db::Connection& conn) {
  std::optional<std::string> id;
  std::string week_text;
  try {
    auto st = conn.prepare(
        "SELECT id, work_week FROM calendars WHERE is_default = 1 AND deleted_at IS NULL "
        "ORDER BY created_at ASC LIMIT 1");
    if (st.step()) {
      id = st.get_text(0);
      week_text = st.get_text(1);
    }
  } catch (const db::SqliteError&) {
    id.reset();  // an unreadable lookup means the plain week
  }
  if (!id) return WorkCalendar();
  WorkCalendar::Week week = calendars::parse_work_week(week_text).value_or(WorkCalendar::monday_to_friday());
  std::map<Date, bool> exceptions;
  auto st = conn.prepare("SELECT date, working FROM calendar_exceptions WHERE calendar_id = ?1 AND deleted_at IS NULL");
  st.bind(1, *id);
  while (st.step()) {
    if (auto d = read_stored_date(st.get_text(0))) exceptions[*d] = st.get_bool(1);
  }
  return WorkCalendar(week, std::move(exceptions));
}

cpm::CpmInput build_input(db::Connection& conn, Date today) {
  std::vector<records::ScheduleItem> items = items::list_items(conn);
  std::vector<records::ScheduleDependency> links = dependencies::list_dependencies(conn);

  cpm::CpmInput in;
  in.calendar = load_work_calendar(conn);
  in.anchor = anchor_of(conn, items, today);
  in.near_critical_threshold = 14;

  std::unordered_set<std::string_view> parents;  // views of parent_id, which stays in `items`
  for (const auto& item : items)
    if (item.parent_id) parents.insert(*item.parent_id);
  // Views of the activities' own ids: the vector is reserved, so they stay put.
  std::unordered_set<std::string_view> activities;
  in.activities.reserve(items.size());
  for (auto& item : items) {
    if (parents.count(item.id)) continue;
    cpm::CpmActivity a;
    a.duration = item.duration_days && *item.duration_days > 0 ? *item.duration_days : 0;
    a.planned_start = stored(item.planned_start);
    a.constraint = constraint_of(item.constraint_type);
    if (a.constraint) a.constraint_date = stored(item.constraint_date);
    a.id = std::move(item.id);
    in.activities.push_back(std::move(a));
    activities.insert(in.activities.back().id);
  }
  in.links.reserve(links.size());
  for (auto& link : links) {
    if (!activities.count(link.pred_id) || !activities.count(link.succ_id)) continue;
    const cpm::LinkType type = link_type_of(link.dep_type);
    in.links.push_back(cpm::CpmLink{std::move(link.pred_id), std::move(link.succ_id), link.lag_days, type});
  }
  return in;
}

cpm::ScheduleComputation compute_schedule(db::Connection& conn, Date today) {
  cpm::CpmInput in = build_input(conn, today);
  try {
    return cpm::compute(in);
  } catch (const cpm::CpmError& e) {
    throw AppError::invalid(std::string("schedule CPM: ") + e.what());
  }
}

}  // namespace mosk::schedule::compute
