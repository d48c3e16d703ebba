#pragma once
// Schedule items: the phase, activity and milestone hierarchy of a project,
// kept in `schedule_items`. Only a template creates items (templates.h);
// nothing deletes, moves or re-parents them. The setters here change one
// field each, log it, and fill in the schedule's data date (`meta`
// "schedule_data_date") when it is missing.
//
// Reads throw db::SqliteError; the setters throw AppError Invalid with the
// fixed messages and run inside the caller's write (one transaction).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/schedule.h"

namespace mosk::schedule::items {

using records::ScheduleItem;

// The meta key of the data date.
inline constexpr std::string_view kDataDateKey = "schedule_data_date";

// All live items by position, then created_at. A stored value of the wrong
// type fails with the database error.
std::vector<ScheduleItem> list_items(db::Connection& conn);
// The same items, each given to `visit` as it is read.
void for_each_item(db::Connection& conn, const std::function<void(ScheduleItem)>& visit);

// What the schedule computation reads of an item, and whether the item has
// live children.
struct PlanFields {
  std::string id;
  bool has_children = false;
  std::optional<std::string> planned_start;
  std::optional<int64_t> duration_days;
  std::optional<std::string> constraint_type;
  std::optional<std::string> constraint_date;
};
// The PlanFields of list_items' rows in its order, from one scan sorted
// here; none when any row holds a value that list_items would refuse (it then
// names it) or when two rows share a position (their order is list_items').
std::optional<std::vector<PlanFields>> list_plan_fields(db::Connection& conn);
// The PlanFields of list_items' own rows.
std::vector<PlanFields> plan_fields_of(std::vector<ScheduleItem> items);
// The live item; every failure, a missing row or a wrongly typed value,
// is AppError Invalid "schedule item not found: " + id.
ScheduleItem get_item(db::Connection& conn, std::string_view id);
// The number of live items (the recent-projects facts).
int64_t count_items(db::Connection& conn);
// Stores the smallest planned_start text of the live items as the data date
// when there is no data date yet; a data date once set is never changed.
void ensure_data_date(db::Connection& conn);

// Each returns the item after the change.
// The name trimmed of Unicode white space; "item name cannot be empty".
ScheduleItem rename_item(dispatch::Write& w, std::string_view id, std::string_view name);
// 0 ..= 5000 working days.
ScheduleItem set_duration(dispatch::Write& w, std::string_view id, int64_t days);
// Clamped to 0 ..= 1, never refused.
ScheduleItem set_progress(dispatch::Write& w, std::string_view id, double pct);
// One of ASAP, ALAP, SNET, FNLT, MSO, MFO, or none; both columns are written
// as given.
ScheduleItem set_constraint(dispatch::Write& w, std::string_view id, const std::optional<std::string>& type,
                            const std::optional<std::string>& date);
// A strict date, or none to clear it; stored as sent.
ScheduleItem set_planned_start(dispatch::Write& w, std::string_view id, const std::optional<std::string>& date);

}  // namespace mosk::schedule::items
