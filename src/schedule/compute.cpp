/*
 * Turns the stored schedule into one run of the engine. build_input numbers the items without live
 * children, rewrites the links from ids to these numbers, and adds the calendar and the anchor;
 * compute_schedule passes the result to cpm::compute and translates its errors. The numbers are
 * places in input.activities, so the activities, the id index and the arcs have to stay in step.
 */
#include "schedule/compute.h"

#include <map>
#include <optional>
#include <string>

#include "db/change_log.h"
#include "db/join_index.h"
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

// Uses the same rule as the writing of a link, so an unknown stored type counts as FS here too.
cpm::LinkType link_type_of(std::string_view stored) {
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
Date anchor_of(db::Connection& conn, const std::vector<items::PlanFields>& items, Date today) {
  if (auto data_date = db::meta_get(conn, items::kDataDateKey))
    if (auto d = read_stored_date(*data_date)) return *d;
  std::optional<Date> earliest;
  // Summary items count here too, although build_input makes no activity of them.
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
  // Only the default lookup is guarded. The exceptions are read outside the try, so a database
  // error there reaches the caller instead of yielding a calendar without them.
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
    // Keyed by date: of two rows for one day, the one read last wins.
    if (auto d = read_stored_date(st.get_text(0))) exceptions[*d] = st.get_bool(1);
  }
  return WorkCalendar(week, std::move(exceptions));
}

PlanInput build_input(db::Connection& conn, Date today) {
  // The narrow read says "none" for rows it leaves to the full one, which
  // fails with the database error that names a refused row.
  std::optional<std::vector<items::PlanFields>> item_rows = items::list_plan_fields(conn);
  if (!item_rows) item_rows = items::plan_fields_of(items::list_items(conn));

  PlanInput out;
  cpm::CpmInput& in = out.input;
  in.near_critical_threshold = 14;
  // The activities' places by id: numbered as they are added.
  db::JoinIndex place(item_rows->size());
  in.activities.reserve(item_rows->size());
  for (auto& item : *item_rows) {
    // Skipped before it gets a number, so add_link finds no place for this item and drops its
    // links.
    if (item.has_children) continue;
    cpm::CpmActivity a;
    a.duration = item.duration_days && *item.duration_days > 0 ? *item.duration_days : 0;
    a.planned_start = stored(item.planned_start);
    a.constraint = constraint_of(item.constraint_type);
    // A kind whose date is missing or unreadable stays set, but the engine applies only dated
    // constraints.
    if (a.constraint) a.constraint_date = stored(item.constraint_date);
    // Must come before the id is moved away, and once per activity pushed, so that numbers and
    // places agree.
    place.add(item.id);
    a.id = std::move(item.id);
    in.activities.push_back(std::move(a));
  }

  // Only links between two activities take part.
  auto add_link = [&](const dependencies::PlanLinkView& link) {
    const size_t pred = place.find(link.pred_id);
    if (pred == db::JoinIndex::npos) return;
    const size_t succ = place.find(link.succ_id);
    if (succ == db::JoinIndex::npos) return;
    out.arcs.push_back(cpm::CpmArc{static_cast<uint32_t>(pred), static_cast<uint32_t>(succ), link.lag_days,
                                   link_type_of(link.type)});
  };
  if (!dependencies::for_each_plan_link(conn, add_link)) {
    // The scan may have delivered some links before it gave up; without the clear they would
    // appear twice.
    out.arcs.clear();
    for (const auto& link : dependencies::list_dependencies(conn))
      add_link({link.pred_id, link.succ_id, link.dep_type, link.lag_days});
  }

  in.calendar = load_work_calendar(conn);
  // The loop moved the ids out of item_rows but only read the planned starts, so they are still
  // there to search.
  in.anchor = anchor_of(conn, *item_rows, today);
  return out;
}

cpm::ScheduleComputation compute_schedule(db::Connection& conn, Date today) {
  PlanInput plan = build_input(conn, today);
  try {
    return cpm::compute(plan.input, plan.arcs);
  } catch (const cpm::CpmError& e) {
    throw AppError::invalid(std::string("schedule CPM: ") + e.what());
  }
}

}  // namespace mosk::schedule::compute
