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
//
// Then one table, ours and its floor interleaved (interleaved.h), on a
// project of a real project's size (RealProject below: 5,000 items, 5,900
// links): schedule_create_dependency through the JSON-lines bridge, each new
// link in the middle of the graph, beside a hand-written write that inserts
// the link and reads every row the computation reads (FloorCreateLink), in
// two forms: the items sorted by SQL, or scanned and sorted in C++.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include "interleaved.h"
#include "json_lines_session.h"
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
  const auto plan = p.on_conn([](db::Connection& c) { return schedule::compute::build_input(c, Date{2025, 1, 6}); });
  for (auto _ : state) benchmark::DoNotOptimize(schedule::cpm::compute(plan.input, plan.arcs));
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

// A schedule as a real project holds it: 250 phases of 19 children each
// (5,000 items in tree order, positions 1..5,000, one created_at as a
// template leaves them; 5% milestones, 5% planned starts, 2% constraints,
// durations 1..15), UUID-shaped ids, a default calendar with 60 holidays,
// and 5,900 links between the activities, each from one of the 40 before
// it in the tree (80% FS, 10% SS, 7% FF, 3% SF, lags -2..5).
struct RealProject {
  static constexpr int kPhases = 250, kChildren = 19, kLinks = 5'900;
  static constexpr const char* kStamp = "2025-01-02T08:00:00+00:00";
  mosk::testing::Harness harness;
  std::vector<std::string> activities;  // ids in tree order

  static std::string uuid_of(uint64_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-8%03llx-%012llx",
                  static_cast<unsigned long long>(n * 2654435761u % 0xffffffffu),
                  static_cast<unsigned long long>(n % 0xffff), static_cast<unsigned long long>(n % 0xfff),
                  static_cast<unsigned long long>((n * 7) % 0xfff), static_cast<unsigned long long>(n));
    return text;
  }

  RealProject() {
    harness.open_seeded("real-schedule.mosk");
    harness.clock().set("2025-01-06T09:00:00Z");
    std::mt19937_64 rng(7);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    state::with_conn(harness.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      c.execute("INSERT INTO meta (key, value) VALUES ('schedule_data_date', '2025-01-06')");
      c.execute(
          "INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) "
          "VALUES ('cal', 'Project calendar', '[true,true,true,true,true,false,false]', 1, ?1, ?1)",
          kStamp);
      for (int h = 0; h < 60; ++h)
        c.execute(
            "INSERT INTO calendar_exceptions (id, calendar_id, date, working, label, created_at, updated_at) "
            "VALUES (?1, 'cal', ?2, 0, 'Holiday', ?3, ?3)",
            uuid_of(900'000 + h), format_date(bench::day_after(bench::kAnchor, h * 29 + 3)), kStamp);
      auto item = c.prepare(
          "INSERT INTO schedule_items (id, parent_id, kind, name, wbs_code, position, planned_start, duration_days, "
          "constraint_type, constraint_date, created_at, updated_at, updated_by) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, 'template')");
      uint64_t n = 0;
      for (int p = 0; p < kPhases; ++p) {
        const std::string phase = uuid_of(++n);
        item.bind_all(phase, std::nullopt, "phase", "Phase " + std::to_string(p + 1), std::to_string(p + 1),
                      static_cast<double>(n), std::nullopt, std::nullopt, std::nullopt, std::nullopt, kStamp);
        item.run();
        item.reset();
        for (int k = 0; k < kChildren; ++k) {
          const std::string id = uuid_of(++n);
          const bool milestone = pick(0, 19) == 0;
          std::optional<std::string> planned, constraint, constraint_date;
          if (pick(0, 19) == 0) planned = format_date(bench::day_after(bench::kAnchor, pick(0, 700)));
          if (pick(0, 49) == 0) {
            static const char* kKinds[] = {"SNET", "FNLT", "MSO", "MFO"};
            constraint = kKinds[pick(0, 3)];
            constraint_date = format_date(bench::day_after(bench::kAnchor, pick(30, 1500)));
          }
          item.bind_all(id, phase, milestone ? "milestone" : "activity",
                        "Activity " + std::to_string(p + 1) + "." + std::to_string(k + 1),
                        std::to_string(p + 1) + "." + std::to_string(k + 1), static_cast<double>(n), planned,
                        milestone ? 0 : pick(1, 15), constraint, constraint_date, kStamp);
          item.run();
          item.reset();
          activities.push_back(id);
        }
      }
      auto link = c.prepare(
          "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at, "
          "updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'template')");
      const int count = static_cast<int>(activities.size());
      for (int l = 0; l < kLinks; ++l) {
        const int succ = static_cast<int>(pick(1, count - 1));
        const int pred = static_cast<int>(pick(std::max(0, succ - 40), succ - 1));
        const int64_t t = pick(0, 99);
        link.bind_all(uuid_of(1'000'000 + l), activities[pred], activities[succ],
                      t < 80 ? "FS" : t < 90 ? "SS" : t < 97 ? "FF" : "SF", pick(-2, 5), kStamp);
        link.run();
        link.reset();
      }
      tx.commit();
    });
  }
};

// A statement prepared once for the whole run.
class Prepared {
 public:
  Prepared(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Prepared() { sqlite3_finalize(st_); }
  Prepared(const Prepared&) = delete;
  sqlite3_stmt* get() { return st_; }

  void text(int i, std::string_view v) { sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  // Steps every row, touching every column as it is stored; the rows read.
  int64_t read_all() {
    int64_t rows = 0, touched = 0;
    while (sqlite3_step(st_) == SQLITE_ROW) {
      ++rows;
      for (int i = 0, n = sqlite3_column_count(st_); i < n; ++i) {
        const int type = sqlite3_column_type(st_, i);
        if (type == SQLITE_TEXT) touched += sqlite3_column_bytes(st_, i) + *sqlite3_column_text(st_, i);
        else if (type == SQLITE_INTEGER) touched += sqlite3_column_int64(st_, i);
      }
    }
    sqlite3_reset(st_);
    benchmark::DoNotOptimize(touched);
    return rows;
  }
  void run() {
    if (sqlite3_step(st_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(st_)));
    sqlite3_reset(st_);
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// The least a hand-written program does for the same answer: in one
// transaction, the two live-item checks, the insert, every row the
// computation reads (the live items' six columns it uses, in their order;
// the live links' four; the default calendar, its exceptions and the data
// date), the change-log row and the meta stamp; one commit (one fsync);
// then the new row read back. No computation. The items come in their order
// one of two ways: as the SQL says (ORDER BY position, created_at) or, as
// ours reads them, from scans of the tables (NOT INDEXED) copied out and
// sorted by position in C++.
class FloorCreateLink {
 public:
  enum class Order { Sql, ScanAndSort };

  FloorCreateLink(db::Connection& c, Order order)
      : order_(order),
        db_(c.raw()),
        begin_(db_, "BEGIN DEFERRED"),
        commit_(db_, "COMMIT"),
        live_(db_, "SELECT 1 FROM schedule_items WHERE id = ?1 AND deleted_at IS NULL"),
        insert_(db_,
                "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, "
                "updated_at, updated_by) VALUES (?1, ?2, ?3, 'FS', 0, 0, ?4, ?4, 'solo')"),
        items_(db_, order == Order::Sql
                        ? "SELECT id, parent_id, planned_start, duration_days, constraint_type, constraint_date "
                          "FROM schedule_items WHERE deleted_at IS NULL ORDER BY position, created_at"
                        : "SELECT id, parent_id, planned_start, duration_days, constraint_type, constraint_date, "
                          "position FROM schedule_items NOT INDEXED WHERE deleted_at IS NULL"),
        links_(db_, order == Order::Sql
                        ? "SELECT pred_id, succ_id, type, lag_days FROM schedule_dependencies WHERE deleted_at IS NULL"
                        : "SELECT pred_id, succ_id, type, lag_days FROM schedule_dependencies NOT INDEXED "
                          "WHERE deleted_at IS NULL"),
        calendar_(db_,
                  "SELECT id, work_week FROM calendars WHERE is_default = 1 AND deleted_at IS NULL "
                  "ORDER BY created_at LIMIT 1"),
        exceptions_(db_, "SELECT date, working FROM calendar_exceptions WHERE calendar_id = ?1 AND deleted_at IS NULL"),
        data_date_(db_, "SELECT value FROM meta WHERE key = 'schedule_data_date'"),
        event_(db_,
               "INSERT INTO events (ts, user_id, table_name, row_id, op, field, old_value, new_value, source) "
               "VALUES (?1, 'solo', 'schedule_dependencies', ?2, 'create', NULL, NULL, ?3, 'manual')"),
        stamp_(db_, "UPDATE meta SET value = ?1 WHERE key = 'updated_at'"),
        read_back_(db_,
                   "SELECT id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, updated_at "
                   "FROM schedule_dependencies WHERE id = ?1 AND deleted_at IS NULL") {}

  void operator()(const std::string& id, const std::string& pred, const std::string& succ, const std::string& now) {
    begin_.run();
    for (const std::string* item : {&pred, &succ}) {
      live_.text(1, *item);
      if (live_.read_all() != 1) throw std::runtime_error("floor: item not found");
    }
    insert_.text(1, id);
    insert_.text(2, pred);
    insert_.text(3, succ);
    insert_.text(4, now);
    insert_.run();
    if (order_ == Order::Sql)
      items_.read_all();
    else
      scan_and_sort_items();
    links_.read_all();
    calendar_.read_all();
    exceptions_.text(1, "cal");
    exceptions_.read_all();
    data_date_.read_all();
    event_.text(1, now);
    event_.text(2, id);
    event_.text(3, succ);
    event_.run();
    stamp_.text(1, now);
    stamp_.run();
    commit_.run();
    read_back_.text(1, id);
    read_back_.read_all();
  }

 private:
  struct Item {
    double position;
    std::string id;
    std::optional<std::string> parent_id, planned_start, constraint_type, constraint_date;
    std::optional<int64_t> duration_days;
  };
  static std::optional<std::string> opt_text(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<size_t>(sqlite3_column_bytes(st, i)));
  }
  void scan_and_sort_items() {
    std::vector<Item> items;
    sqlite3_stmt* st = items_.get();
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::optional<int64_t> duration;
      if (sqlite3_column_type(st, 3) != SQLITE_NULL) duration = sqlite3_column_int64(st, 3);
      items.push_back(Item{sqlite3_column_double(st, 6), *opt_text(st, 0), opt_text(st, 1), opt_text(st, 2),
                           opt_text(st, 4), opt_text(st, 5), duration});
    }
    sqlite3_reset(st);
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.position < b.position; });
    benchmark::DoNotOptimize(items.data());
  }

  Order order_;
  sqlite3* db_;
  Prepared begin_, commit_, live_, insert_, items_, links_, calendar_, exceptions_, data_date_, event_, stamp_,
      read_back_;
};

void print_create_link_table() {
  RealProject p;
  bench::JsonLinesSession session(p.harness);
  const int count = static_cast<int>(p.activities.size());
  // Each link goes from an activity in the middle of the tree to the one 30
  // places on, so that thousands of activities follow it.
  int made = 0;
  auto pred_of = [&] { return count / 4 + (++made * 37) % (count / 2); };
  std::printf("\nschedule_create_dependency on %d items (%d activities) and %d links, interleaved, median of 31 (ms):\n",
              RealProject::kPhases * (RealProject::kChildren + 1), count, RealProject::kLinks);
  bench::print_pairing_header();
  for (auto order : {FloorCreateLink::Order::Sql, FloorCreateLink::Order::ScanAndSort}) {
    std::unique_ptr<FloorCreateLink> floor;
    state::with_conn(p.harness.states().app,
                  [&](db::Connection& c) { floor = std::make_unique<FloorCreateLink>(c, order); });
    bench::Pairing result = bench::interleaved(
        31,
        [&](int) {
          const int pred = pred_of();
          session.call("schedule_create_dependency", {{"predId", p.activities[pred]},
                                                      {"succId", p.activities[pred + 30]},
                                                      {"depType", "FS"},
                                                      {"lagDays", 0},
                                                      {"lagElapsed", false}});
        },
        [&](int) {
          const int pred = pred_of();
          state::with_conn(p.harness.states().app, [&](db::Connection&) {
            (*floor)(RealProject::uuid_of(2'000'000 + static_cast<uint64_t>(made)), p.activities[pred],
                     p.activities[pred + 30], "2025-01-06T09:00:00+00:00");
          });
        });
    bench::print_pairing(order == FloorCreateLink::Order::Sql ? "create link / floor: sorted by SQL"
                                                              : "create link / floor: scans, sorted in C++",
                         result);
    state::with_conn(p.harness.states().app, [&](db::Connection&) { floor.reset(); });
  }
}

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
  print_create_link_table();
  return 0;
}
