// The critical-path engine on two generated schedules:
//  A: 10,000 activities of 300 phases with 25,000 links (70% FS, 15% SS,
//     10% FF, 5% SF, lags -5..+20) given in an order that is not
//     topological, 10% planned starts, 5% SNET/FNLT/MSO/MFO, and a
//     Monday-to-Friday calendar with 250 exceptions;
//  B: a chain of 10,000 five-day activities that finishes at the 50,000
//     working-day limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "schedule/cpm.h"

namespace {

using namespace mosk;
using namespace mosk::schedule;
using namespace mosk::schedule::cpm;

const Date kAnchor{2025, 1, 6};

Date day_after(Date d, int64_t n) { return date_from_days(days_from_date(d) + n); }

cpm::CpmInput scenario_a() {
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

CpmInput scenario_b() {
  CpmInput in;
  in.anchor = kAnchor;
  for (int i = 0; i < 10'000; ++i) {
    in.activities.push_back(CpmActivity{"activity-" + std::to_string(i), 5, {}, {}, {}});
    if (i > 0) in.links.push_back(CpmLink{in.activities[i - 1].id, in.activities[i].id, 0, LinkType::FS});
  }
  return in;
}

void run(benchmark::State& state, const CpmInput& in) {
  ScheduleComputation probe;
  try {
    probe = compute(in);
  } catch (const CpmError& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(compute(in));
  state.counters["activities"] = static_cast<double>(in.activities.size());
  state.counters["links"] = static_cast<double>(in.links.size());
  state.counters["finish_year"] = probe.project_finish.year;
}

void BM_ScenarioA_10kActivities_25kLinks(benchmark::State& state) {
  static const CpmInput in = scenario_a();
  run(state, in);
}

void BM_ScenarioB_Chain10k(benchmark::State& state) {
  static const CpmInput in = scenario_b();
  run(state, in);
}

BENCHMARK(BM_ScenarioA_10kActivities_25kLinks)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScenarioB_Chain10k)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
