// The schedule commands end to end on schedule A (schedule_scenario.h:
// 10,000 items, 25,000 links, 250 calendar exceptions) stored in a project
// file with 2,000 tasks linked to its items, each beside the work it cannot
// avoid:
//  - schedule_compute, beside its work without the reply's JSON value, the
//    engine alone on the same input, and the raw SQL reading the rows it is
//    built from;
//  - schedule_get_snapshot, beside its records without the JSON value and
//    its raw queries;
//  - schedule_create_dependency, one call per repetition (200; the median is
//    the time per call), each running the whole computation as its loop check;
//  - schedule_capture_baseline, beside a raw insert of its 10,000 bars.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "schedule/compute.h"
#include "schedule/snapshot.h"
#include "schedule_scenario.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

std::string date_text(const std::optional<Date>& d) { return d ? format_date(*d) : std::string(); }

const char* constraint_code(schedule::cpm::ConstraintKind k) {
  using K = schedule::cpm::ConstraintKind;
  switch (k) {
    case K::Alap:
      return "ALAP";
    case K::Snet:
      return "SNET";
    case K::Fnlt:
      return "FNLT";
    case K::Mso:
      return "MSO";
    case K::Mfo:
      return "MFO";
  }
  return "ASAP";
}

const char* type_code(schedule::cpm::LinkType t) {
  using T = schedule::cpm::LinkType;
  return t == T::SS ? "SS" : t == T::FF ? "FF" : t == T::SF ? "SF" : "FS";
}

// One project with schedule A, made once for the whole run.
struct Project {
  mosk::testing::Harness harness;
  schedule::cpm::CpmInput scenario = bench::scenario_a();
  // The item ids by their place in the hidden order ("phase-N/activity-R").
  std::vector<std::string> by_rank;

  Project() {
    by_rank.resize(scenario.activities.size());
    for (const auto& a : scenario.activities) by_rank[std::stoul(a.id.substr(a.id.rfind('-') + 1))] = a.id;
    harness.open_seeded("schedule-bench.mosk");
    harness.clock().set("2025-01-06T09:00:00Z");
    state::with_conn(harness.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      c.execute("INSERT INTO meta (key, value) VALUES ('schedule_data_date', ?1)", format_date(bench::kAnchor));
      c.execute(
          "INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) "
          "VALUES ('cal', 'Project calendar', '[true,true,true,true,true,false,false]', 1, 't', 't')");
      int n = 0;
      for (const auto& [date, working] : scenario.calendar.exceptions())
        c.execute(
            "INSERT INTO calendar_exceptions (id, calendar_id, date, working, created_at, updated_at) "
            "VALUES (?1, 'cal', ?2, ?3, 't', 't')",
            "ex-" + std::to_string(n++), format_date(date), working);
      n = 0;
      for (const auto& a : scenario.activities) {
        std::optional<std::string> planned, type, constraint_date;
        if (a.planned_start) planned = date_text(a.planned_start);
        if (a.constraint) type = constraint_code(*a.constraint);
        if (a.constraint_date) constraint_date = date_text(a.constraint_date);
        c.execute(
            "INSERT INTO schedule_items (id, kind, name, position, planned_start, duration_days, "
            "constraint_type, constraint_date, created_at, updated_at) "
            "VALUES (?1, 'activity', ?1, ?2, ?3, ?4, ?5, ?6, 't', 't')",
            a.id, static_cast<double>(++n), planned, a.duration, type, constraint_date);
      }
      n = 0;
      for (const auto& l : scenario.links)
        c.execute(
            "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 't', 't')",
            "link-" + std::to_string(n++), l.pred_id, l.succ_id, type_code(l.type), l.lag);
      c.execute("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('tasks', 'Tasks', 't', 't')");
      for (int i = 0; i < 2'000; ++i)
        c.execute(
            "INSERT INTO tasks (id, list_id, title, done, schedule_item_id, created_at, updated_at) "
            "VALUES (?1, 'tasks', 'Task', ?2, ?3, 't', 't')",
            "task-" + std::to_string(i), i % 3 == 0, scenario.activities[(i * 7) % 10'000].id);
      tx.commit();
    });
  }

  Json call(const std::string& name, Json args = Json::object()) {
    mosk::testing::Answer a = harness.call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return a.value;
  }
  template <class F>
  auto on_conn(F&& f) {
    return state::with_conn(harness.states().app, std::forward<F>(f));
  }
};

Project& project() {
  static Project* p = new Project();
  return *p;
}

// The two big reads of the computation and the snapshot.
constexpr const char* kItemsSql =
    "SELECT id, parent_id, kind, name, wbs_code, position, color, gate_kind, gate_status, gate_date, planned_start, "
    "duration_days, calendar_id, constraint_type, constraint_date, actual_start, actual_finish, pct_complete, "
    "remaining_days, notes, created_at, updated_at, updated_by FROM schedule_items WHERE deleted_at IS NULL "
    "ORDER BY position, created_at";
constexpr const char* kLinksSql =
    "SELECT id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, updated_at FROM schedule_dependencies "
    "WHERE deleted_at IS NULL ORDER BY created_at";

// Steps through every row of a query, reading each column as stored.
int64_t read_all(db::Connection& c, const char* sql) {
  auto st = c.prepare(sql);
  int64_t cells = 0;
  while (st.step())
    for (int i = 0; i < st.column_count(); ++i) {
      if (st.column_type(i) == SQLITE_TEXT)
        cells += static_cast<int64_t>(st.get_text(i).size());
      else if (st.column_type(i) == SQLITE_INTEGER)
        cells += st.get_int(i);
      else
        ++cells;
    }
  return cells;
}

void report(benchmark::State& state) {
  state.counters["items"] = 10'000;
  state.counters["links"] = 25'000;
}

void BM_Compute_Command(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.call("schedule_compute"));
  report(state);
}

// The command's own work without the reply's JSON value.
void BM_Compute_Records(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state)
    p.on_conn([](db::Connection& c) {
      benchmark::DoNotOptimize(schedule::compute::compute_schedule(c, Date{2025, 1, 6}));
    });
  report(state);
}

void BM_Compute_EngineAlone(benchmark::State& state) {
  Project& p = project();
  const auto input = p.on_conn([](db::Connection& c) { return schedule::compute::build_input(c, Date{2025, 1, 6}); });
  for (auto _ : state) benchmark::DoNotOptimize(schedule::cpm::compute(input));
  report(state);
}

void BM_Compute_RawSqlRows(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state)
    p.on_conn([](db::Connection& c) {
      int64_t n = read_all(c, kItemsSql);
      n += read_all(c, kLinksSql);
      n +=
          read_all(c, "SELECT date, working FROM calendar_exceptions WHERE calendar_id = 'cal' AND deleted_at IS NULL");
      benchmark::DoNotOptimize(n);
    });
  report(state);
}

void BM_Snapshot_Command(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.call("schedule_get_snapshot"));
  report(state);
}

void BM_Snapshot_Records(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state)
    p.on_conn([](db::Connection& c) {
      benchmark::DoNotOptimize(schedule::snapshot::get_snapshot(c, Date{2025, 1, 6}));
    });
  report(state);
}

void BM_Snapshot_RawQueries(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state)
    p.on_conn([](db::Connection& c) {
      int64_t n = 0;
      for (const char* sql : {kItemsSql, kLinksSql,
                              "SELECT id, name, work_week, is_default, created_at, updated_at FROM calendars "
                              "WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at ASC",
                              "SELECT id, date, working, label FROM calendar_exceptions WHERE calendar_id = 'cal' "
                              "AND deleted_at IS NULL ORDER BY date",
                              "SELECT value FROM meta WHERE key = 'schedule_data_date'",
                              "SELECT id FROM schedule_baselines WHERE is_active = 1 AND deleted_at IS NULL LIMIT 1",
                              "SELECT id, name, captured_at, is_active, created_at, updated_at FROM schedule_baselines "
                              "WHERE deleted_at IS NULL ORDER BY captured_at",
                              "SELECT b.baseline_id, b.item_id, b.bl_start, b.bl_finish, b.bl_duration_days "
                              "FROM schedule_baseline_bars b JOIN schedule_baselines bl ON bl.id = b.baseline_id "
                              "WHERE bl.is_active = 1 AND bl.deleted_at IS NULL",
                              "SELECT schedule_item_id, COUNT(*), COALESCE(SUM(done), 0) FROM tasks "
                              "WHERE schedule_item_id IS NOT NULL AND deleted_at IS NULL GROUP BY schedule_item_id",
                              "SELECT id, permit_granted_date FROM byggesak_cases WHERE deleted_at IS NULL"})
        n += read_all(c, sql);
      benchmark::DoNotOptimize(n);
    });
  report(state);
}

// A link from an item to the one 100 places later in the hidden order that
// every link of the scenario follows closes no loop. One call per
// repetition: the median over the repetitions is the time per call.
void BM_CreateDependency_PerCall(benchmark::State& state) {
  Project& p = project();
  static int next = 0;
  const size_t rank = static_cast<size_t>(next++ * 37) % (p.by_rank.size() - 100);
  Json args = {{"predId", p.by_rank[rank]},
               {"succId", p.by_rank[rank + 100]},
               {"depType", "FS"},
               {"lagDays", 0},
               {"lagElapsed", false}};
  for (auto _ : state) benchmark::DoNotOptimize(p.call("schedule_create_dependency", args));
  report(state);
}

void BM_CaptureBaseline_Command(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.call("schedule_capture_baseline", {{"name", "Bench"}}));
  report(state);
}

void BM_CaptureBaseline_RawBarInsert(benchmark::State& state) {
  Project& p = project();
  const auto& acts = p.scenario.activities;
  for (auto _ : state)
    p.on_conn([&](db::Connection& c) {
      db::Transaction tx(c);
      c.execute(
          "INSERT INTO schedule_baselines (id, name, captured_at, is_active, created_at, updated_at) "
          "VALUES ('raw', 'Raw', 't', 0, 't', 't')");
      auto st = c.prepare(
          "INSERT INTO schedule_baseline_bars (baseline_id, item_id, bl_start, bl_finish, "
          "bl_duration_days) VALUES ('raw', ?1, '2025-01-06', '2025-01-10', ?2)");
      for (const auto& a : acts) {
        st.bind_all(a.id, a.duration);
        st.run();
        st.reset();
      }
      // Rolled back: every iteration inserts the same rows.
    });
  report(state);
}

BENCHMARK(BM_Compute_Command)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compute_Records)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compute_EngineAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compute_RawSqlRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Snapshot_Command)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Snapshot_Records)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Snapshot_RawQueries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CreateDependency_PerCall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureBaseline_Command)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CaptureBaseline_RawBarInsert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise the main thread's heap hands
  // pages of every large reply back to the system and faults them in again on
  // the next iteration, which the measurements made on this thread would pay
  // and those made on the command workers would not.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
