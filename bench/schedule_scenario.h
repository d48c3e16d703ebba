#pragma once
// Schedule A of the engine benchmarks, shared by the benchmarks of the
// engine and of the schedule commands: 10,000 activities of 300 phases with
// 25,000 links (70% FS, 15% SS, 10% FF, 5% SF, lags -5..+20) given in an
// order that is not topological, 10% planned starts, 5% SNET/FNLT/MSO/MFO,
// and a Monday-to-Friday calendar with 250 exceptions. The same seed gives
// the same schedule every run.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "schedule/cpm.h"

namespace mosk::bench {

using schedule::WorkCalendar;
using schedule::cpm::ConstraintKind;
using schedule::cpm::CpmActivity;
using schedule::cpm::CpmInput;
using schedule::cpm::CpmLink;
using schedule::cpm::LinkType;

inline const Date kAnchor{2025, 1, 6};

inline Date day_after(Date d, int64_t n) { return date_from_days(days_from_date(d) + n); }

inline CpmInput scenario_a() {
  constexpr int kActivities = 10'000, kPhases = 300, kLinks = 25'000;
  std::mt19937_64 rng(42);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };

  // rank[i] is activity i's place in the hidden order that every link follows.
  std::vector<int> by_rank(kActivities);
  std::iota(by_rank.begin(), by_rank.end(), 0);
  std::shuffle(by_rank.begin(), by_rank.end(), rng);

  CpmInput in;
  in.anchor = kAnchor;
  in.activities.resize(kActivities);
  for (int r = 0; r < kActivities; ++r) {
    CpmActivity& a = in.activities[by_rank[r]];
    a.id = "phase-" + std::to_string(r * kPhases / kActivities) + "/activity-" + std::to_string(r);
    a.duration = pick(0, 9) == 0 ? 0 : pick(1, 10);
    if (pick(0, 9) == 0) a.planned_start = day_after(kAnchor, pick(0, 365 * 3));
    if (pick(0, 19) == 0) {
      static constexpr ConstraintKind kKinds[] = {ConstraintKind::Snet, ConstraintKind::Fnlt, ConstraintKind::Mso,
                                                  ConstraintKind::Mfo};
      a.constraint = kKinds[pick(0, 3)];
      a.constraint_date = day_after(kAnchor, pick(0, 365 * 5));
    }
  }
  in.links.reserve(kLinks);
  for (int l = 0; l < kLinks; ++l) {
    int succ_rank = static_cast<int>(pick(1, kActivities - 1));
    int pred_rank = static_cast<int>(pick(std::max(0, succ_rank - 60), succ_rank - 1));
    int64_t t = pick(0, 99);
    LinkType type = t < 70 ? LinkType::FS : t < 85 ? LinkType::SS : t < 95 ? LinkType::FF : LinkType::SF;
    in.links.push_back(CpmLink{in.activities[by_rank[pred_rank]].id, in.activities[by_rank[succ_rank]].id,
                               pick(-5, 20), type});
  }

  std::map<Date, bool> exceptions;
  while (exceptions.size() < 250) {
    Date d = day_after(kAnchor, pick(0, 365 * 12));
    int wd = weekday_of(d);
    if (wd < 5) exceptions[d] = false;        // a holiday
    else if (wd == 5) exceptions[d] = true;   // a working Saturday
  }
  in.calendar = WorkCalendar(WorkCalendar::monday_to_friday(), std::move(exceptions));
  return in;
}

}  // namespace mosk::bench
