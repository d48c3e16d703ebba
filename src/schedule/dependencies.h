#pragma once
// Logic links between schedule items (`schedule_dependencies`): type FS, SS,
// FF or SF, a lag in days (negative = a lead) and a stored-only flag for
// calendar-day lags. A link is refused when the computation would fail with
// it in place (above all, when it closes a loop).
//
// The writers run inside the caller's write and throw AppError Invalid with
// the fixed messages; list_dependencies throws db::SqliteError.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/schedule.h"

namespace mosk::schedule::dependencies {

using records::ScheduleDependency;

// The type a requested one is stored as: exactly "SS", "FF" or "SF" as such,
// anything else (case matters) as "FS". Stored types are read the same way.
std::string stored_link_type(std::string_view requested);

// Every live link by created_at.
std::vector<ScheduleDependency> list_dependencies(db::Connection& conn);
// The same links, each given to `visit` as it is read.
void for_each_dependency(db::Connection& conn, const std::function<void(ScheduleDependency)>& visit);

// What the schedule computation reads of a link: views that last as long
// as the call they are given to.
struct PlanLinkView {
  std::string_view pred_id;
  std::string_view succ_id;
  std::string_view type;  // as stored
  int64_t lag_days = 0;
};
// Calls `visit` with every live link, in no defined order; false, stopped
// there, when a row holds a value that list_dependencies would refuse (it
// then names it).
bool for_each_plan_link(db::Connection& conn, const std::function<void(const PlanLinkView&)>& visit);
// The live link; every failure is AppError Invalid "dependency not found: " + id.
ScheduleDependency get_dependency(db::Connection& conn, std::string_view id);
// A row of "id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at,
// updated_at".
ScheduleDependency dependency_from_row(const db::Statement& st);

// "a dependency cannot link an item to itself"; "schedule item not found: "
// + id (the predecessor first); "this link would create a circular
// dependency" when the computation fails with the link in place, whatever
// the cause (the cause goes to the log).
ScheduleDependency create_dependency(dispatch::Write& w, std::string_view pred_id, std::string_view succ_id,
                                     std::string_view type, int64_t lag_days, bool lag_elapsed);
// Changes type and lag only; runs no computation.
ScheduleDependency update_dependency(dispatch::Write& w, std::string_view id, std::string_view type, int64_t lag_days,
                                     bool lag_elapsed);
void delete_dependency(dispatch::Write& w, std::string_view id);

}  // namespace mosk::schedule::dependencies
