// The critical-path engine on two generated schedules:
//  A: 10,000 activities with 25,000 links (schedule_scenario.h);
//  B: a chain of 10,000 five-day activities that finishes at the 50,000
//     working-day limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "schedule/cpm.h"
#include "schedule_scenario.h"

namespace {

using namespace mosk;
using namespace mosk::schedule;
using namespace mosk::schedule::cpm;
using mosk::bench::kAnchor;
using mosk::bench::scenario_a;

CpmInput scenario_b() {
  CpmInput in;
  in.anchor = kAnchor;
  for (int i = 0; i < 10'000; ++i) {
    // Five days times 10,000 activities in sequence makes the 50,000 working days; a longer
    // duration or chain would go past that.
    in.activities.push_back(CpmActivity{"activity-" + std::to_string(i), 5, {}, {}, {}});
    // The first activity has no predecessor, so the chain has 9,999 links, each finish-to-start
    // with no lag.
    if (i > 0) in.links.push_back(CpmLink{in.activities[i - 1].id, in.activities[i].id, 0, LinkType::FS});
  }
  return in;
}

void run(benchmark::State& state, const CpmInput& in) {
  // One untimed computation first: a schedule the engine rejects is reported as a skipped run
  // instead of throwing inside the loop, and the result supplies finish_year.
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
  // The library calls this function again for each repetition; the static input is generated only
  // once.
  static const CpmInput in = scenario_a();
  run(state, in);
}

void BM_ScenarioB_Chain10k(benchmark::State& state) {
  static const CpmInput in = scenario_b();
  run(state, in);
}

// Ten repetitions are run, and only their aggregates, such as mean and median, are reported.
BENCHMARK(BM_ScenarioA_10kActivities_25kLinks)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScenarioB_Chain10k)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
