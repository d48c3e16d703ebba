#pragma once
// Baselines: named copies of the computed early dates of every scheduled
// item (`schedule_baselines` with their bars in `schedule_baseline_bars`),
// drawn against the live schedule. At most one live baseline is active: a
// capture or a set-active clears every other flag, a delete leaves none
// active.
//
// The writers run inside the caller's write and throw AppError Invalid with
// the fixed messages; the reads throw db::SqliteError.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/schedule.h"

namespace mosk::schedule::baselines {

using records::BaselineBar;
using records::ScheduleBaseline;

// Every live baseline by captured_at.
std::vector<ScheduleBaseline> list_baselines(db::Connection& conn);
// The live baseline; db::NoRowsError when there is none.
ScheduleBaseline get_baseline(db::Connection& conn, std::string_view id);
std::optional<std::string> active_baseline_id(db::Connection& conn);
// The bars of the live active baseline, in no defined order.
std::vector<BaselineBar> active_baseline_bars(db::Connection& conn);
// The same bars, each given to `visit` as it is read.
void for_each_active_baseline_bar(db::Connection& conn, const std::function<void(BaselineBar)>& visit);

// Computes the schedule (its failure passes unchanged and writes nothing)
// and stores one bar per computed item as the new active baseline. The name
// is trimmed; "baseline name must not be empty".
ScheduleBaseline capture_baseline(dispatch::Write& w, std::string_view name);
// "baseline not found: " + id for the three below.
ScheduleBaseline rename_baseline(dispatch::Write& w, std::string_view id, std::string_view name);
ScheduleBaseline set_active_baseline(dispatch::Write& w, std::string_view id);
// Removes the bars for good and soft-deletes the baseline.
void delete_baseline(dispatch::Write& w, std::string_view id);

}  // namespace mosk::schedule::baselines
