// The task commands in-process, each beside the raw SQL that reads or writes
// the same rows, on one project file holding 50,000 tasks in 200 lists (20%
// subtasks, 5 field values each, 5,000 of them due or urgent today):
//   tasks_due_or_urgent          vs the SELECT of the same rows
//   tasks_list, tasks_snapshot   of a 2,000-task list vs its SELECTs
//   tasks_reorder                of 5,000 top-level tasks vs one prepared UPDATE
//   tasks_set_field_value        vs one UPDATE and its change-log row
// The ratio of a pair is the command's time over the raw SQL's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "util/time.h"

namespace {

using namespace mosk;

// The spacing of due or urgent tasks is kTasks / kDueOrUrgent, 50,000 / 5,000 = 10, so the
// division must stay exact for the number of matching rows to equal kDueOrUrgent. The 43,000 tasks
// left after lists 0 and 1 spread over 198 lists, about 217 each.
constexpr int kLists = 200, kTasks = 50'000, kFieldsPerList = 5, kDueOrUrgent = 5'000;
constexpr int kBigList = 2'000;      // tasks of list 0 (list and snapshot)
constexpr int kReorderList = 5'000;  // top-level tasks of list 1 (reorder)

std::string list_id(int i) { return "list-" + std::to_string(i); }
std::string field_id(int list, int f) { return "field-" + std::to_string(list) + "-" + std::to_string(f); }
std::string task_id(int i) { return "task-" + std::to_string(i); }

class Backend : public mosk::testing::Harness {
 public:
  // Kept in insertion order, which is also the order of the seeded positions, since each task of a
  // list gets the next position.
  std::vector<std::string> reorder_ids;  // the top-level tasks of list 1

  Backend() {
    open_seeded("bench.mosk");
    populate();
  }

  Json run(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    // A refused command ends the run here instead of being timed as a quick success.
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return, and a 2,000-task answer would be copied inside the timed loop.
    return std::move(a.value);
  }

  // body(Connection&) under the project lock, as the raw side of a pair.
  template <class F>
  auto raw(F&& body) {
    return state::with_conn(states().app, std::forward<F>(body));
  }

  // The commands' today: the harness clock stands still.
  Date today() { return date_of(clock().now()); }
  std::string now() { return format_rfc3339(clock().now()); }

  void populate() {
    // The local hides the method of the same name even in its own initializer, so this-> is
    // required; the same holds for now below.
    const int64_t today = days_from_date(this->today());
    // A fixed seed with plain modulo draws gives the same rows on every run, so timings of
    // different builds compare like with like.
    std::mt19937 rng(7);
    raw([&](db::Connection& c) {
      // One transaction around the whole seeding, so the 50,000 inserts cost one commit.
      db::Transaction tx(c);
      const std::string now = this->now();
      for (int l = 0; l < kLists; ++l) {
        // Numbered parameters are bound once and used twice: ?1 is both id and name, ?3 both
        // timestamps.
        c.execute("INSERT INTO task_lists (id, name, position, created_at, updated_at) VALUES (?1, ?1, ?2, ?3, ?3)",
                  list_id(l), static_cast<double>(l + 1), now);
        for (int f = 0; f < kFieldsPerList; ++f) {
          c.execute(
              "INSERT INTO task_fields (id, list_id, key, label, type, options, position, created_at, updated_at)"
              " VALUES (?1, ?2, ?1, ?1, 'text', '{}', ?3, ?4, ?4)",
              field_id(l, f), list_id(l), static_cast<double>(f + 1), now);
        }
      }
      auto insert = c.prepare(
          "INSERT INTO tasks (id, list_id, parent_task_id, title, position, field_values, due_date, priority,"
          " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
      // Both vectors are indexed by list: the last position handed out, and the latest top-level
      // task that a subtask can hang under.
      std::vector<int> placed(kLists, 0);
      std::vector<std::string> last_top(kLists);
      for (int i = 0; i < kTasks; ++i) {
        // List 0 takes 2,000 tasks, list 1 5,000 top-level ones, the rest share the others.
        const int l = i < kBigList ? 0 : i < kBigList + kReorderList ? 1 : 2 + (i % (kLists - 2));
        // Two in nine of the other lists' tasks are subtasks: 10,000 in all.
        const bool sub = l != 1 && i % 9 >= 7 && !last_top[l].empty();
        // The parent is a top-level task of the same list that is already inserted, so nesting is
        // one level deep. A list's first task is always top-level, because last_top is still empty
        // then.
        std::optional<std::string> parent;
        if (sub) parent = last_top[l];
        else last_top[l] = task_id(i);
        if (l == 1) reorder_ids.push_back(task_id(i));
        Json values = Json::object();
        // Values are keyed by field id, the key that the raw field update later addresses.
        for (int f = 0; f < kFieldsPerList; ++f) values[field_id(l, f)] = "value " + std::to_string(rng() % 1000);
        std::optional<std::string> due, priority;
        // Of these 5,000 tasks, the 1,667 whose number is also divisible by 3 get the priority and
        // no date, such as task 30. The others get today - 5 plus 0 to 7 days, so today + 2 at the
        // latest, which is the horizon of the raw query.
        if (i % (kTasks / kDueOrUrgent) == 0) {  // every tenth task: due within the window, or high
          if (i % 3 == 0) priority = "high";
          else due = format_date(date_from_days(today - 5 + static_cast<int64_t>(rng() % 8)));
        } else if (i % 7 == 0) {
          // These start at today + 3 with medium priority, so they are dated but stay outside the
          // due or urgent result.
          due = format_date(date_from_days(today + 3 + static_cast<int64_t>(rng() % 60)));
          priority = "medium";
        }
        insert.bind_all(task_id(i), list_id(l), parent, "Task " + std::to_string(i),
                        static_cast<double>(++placed[l]), json::write_json(values), due, priority, now);
        insert.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
      }
      tx.commit();
    });
  }
};

// Built on the first call and shared by every benchmark here. The library may call a benchmark
// function several times while it settles the iteration count, and the static keeps each call from
// seeding again. Writes by one benchmark stay visible to the next, so none of them may change
// which rows the reading ones match.
Backend& backend() {
  static Backend b;
  return b;
}

const Json kProject = "project";

// ---- due or urgent ----------------------------------------------------------------

void BM_DueOrUrgent_Command(benchmark::State& state) {
  auto& b = backend();
  size_t n = 0;
  // The row count is kept and reported as a counter, so a command and its raw SQL can be seen to
  // return the same number of tasks.
  for (auto _ : state) n = b.run("tasks_due_or_urgent", {{"scope", kProject}}).size();
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_DueOrUrgent_Command)->Unit(benchmark::kMillisecond);

void BM_DueOrUrgent_RawSql(benchmark::State& state) {
  auto& b = backend();
  // The dates are compared as text in SQL, so the horizon must have the format used for the seeded
  // due dates. Two days ahead is included, as the comparison is <=.
  const std::string horizon = format_date(date_from_days(days_from_date(b.today()) + 2));
  size_t n = 0;
  for (auto _ : state) {
    n = b.raw([&](db::Connection& c) {
      auto st = c.prepare(
          "SELECT t.id, t.list_id, t.title, t.due_date, t.priority FROM tasks t"
          " JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL"
          " WHERE t.deleted_at IS NULL AND t.done = 0"
          " AND ((t.due_date IS NOT NULL AND t.due_date <= ?1) OR t.priority = 'high')");
      st.bind(1, horizon);
      size_t rows = 0;
      while (st.step()) {
        // Fetching the texts makes the raw side pay for reading the columns, not just for finding
        // the rows; DoNotOptimize keeps the unused results from being dropped.
        benchmark::DoNotOptimize(st.get_text(0));
        benchmark::DoNotOptimize(st.get_text(2));
        benchmark::DoNotOptimize(st.get_opt_text(3));
        ++rows;
      }
      return rows;
    });
  }
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_DueOrUrgent_RawSql)->Unit(benchmark::kMillisecond);

// ---- list and snapshot of a 2,000-task list -----------------------------------------

void BM_TasksList_Command(benchmark::State& state) {
  auto& b = backend();
  size_t n = 0;
  for (auto _ : state) n = b.run("tasks_list", {{"scope", kProject}, {"listId", list_id(0)}}).size();
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_TasksList_Command)->Unit(benchmark::kMillisecond);

// Runs a query whose only parameter is the list id and reads each non-null text column of each
// row, returning the row count. Numeric columns are stepped over without being fetched.
size_t read_all(db::Connection& c, const std::string& sql, const std::string& list) {
  auto st = c.prepare(sql);
  st.bind(1, list);
  size_t rows = 0;
  while (st.step()) {
    for (int i = 0; i < st.column_count(); ++i)
      if (!st.is_null(i) && st.column_type(i) == SQLITE_TEXT) benchmark::DoNotOptimize(st.get_text(i));
    ++rows;
  }
  return rows;
}

void BM_TasksList_RawSql(benchmark::State& state) {
  auto& b = backend();
  size_t n = 0;
  for (auto _ : state) {
    n = b.raw([&](db::Connection& c) {
      return read_all(c,
                      "SELECT id, list_id, parent_task_id, group_id, title, done, notes, position, field_values,"
                      " schedule_item_id, attachments, due_date, priority, assignee_name, created_at, updated_at"
                      " FROM tasks WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                      list_id(0));
    });
  }
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_TasksList_RawSql)->Unit(benchmark::kMillisecond);

void BM_Snapshot_Command(benchmark::State& state) {
  auto& b = backend();
  size_t n = 0;
  for (auto _ : state) {
    // Only the tasks of the answer are counted, to match the raw side, which returns the count of
    // its last query.
    n = b.run("tasks_snapshot", {{"scope", kProject}, {"listId", list_id(0)}, {"groupId", nullptr}})["tasks"].size();
  }
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_Snapshot_Command)->Unit(benchmark::kMillisecond);

void BM_Snapshot_RawSql(benchmark::State& state) {
  auto& b = backend();
  size_t n = 0;
  for (auto _ : state) {
    n = b.raw([&](db::Connection& c) {
      // The list's name, groups and fields are read for their cost alone; their row counts are
      // dropped. All four queries share one hold of the project lock.
      read_all(c, "SELECT name FROM task_lists WHERE id = ?1 AND deleted_at IS NULL", list_id(0));
      read_all(c,
               "SELECT id, name, position, collapsed FROM task_groups WHERE list_id = ?1 AND deleted_at IS NULL"
               " ORDER BY position ASC, created_at ASC",
               list_id(0));
      read_all(c,
               "SELECT id, key, label, type, options, position FROM task_fields WHERE list_id = ?1 AND deleted_at IS"
               " NULL ORDER BY position ASC, created_at ASC",
               list_id(0));
      return read_all(c,
                      "SELECT id, parent_task_id, group_id, title, done, notes, position, field_values FROM tasks"
                      " WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                      list_id(0));
    });
  }
  state.counters["tasks"] = static_cast<double>(n);
}
BENCHMARK(BM_Snapshot_RawSql)->Unit(benchmark::kMillisecond);

// ---- reorder of 5,000 top-level tasks ------------------------------------------------

void BM_Reorder_Command(benchmark::State& state) {
  auto& b = backend();
  // A copy, because the reversals must not disturb the shared order that the raw benchmark also
  // starts from.
  auto ids = b.reorder_ids;
  for (auto _ : state) {
    state.PauseTiming();  // the call's arguments arrive built
    // Successive calls in a run ask for opposite orders, so they move tasks instead of storing the
    // positions already there. With an even 5,000 ids there is no middle task that keeps its
    // place.
    std::reverse(ids.begin(), ids.end());
    Json args = {{"scope", kProject}, {"listId", list_id(1)}, {"parentTaskId", nullptr}, {"orderedIds", ids}};
    state.ResumeTiming();
    b.run("tasks_reorder", std::move(args));
  }
}
BENCHMARK(BM_Reorder_Command)->Unit(benchmark::kMillisecond);

void BM_Reorder_RawSql(benchmark::State& state) {
  auto& b = backend();
  auto ids = b.reorder_ids;
  for (auto _ : state) {
    std::reverse(ids.begin(), ids.end());
    b.raw([&](db::Connection& c) {
      const std::string now = b.now();
      // All 5,000 updates share one commit and one prepared statement, the least work that stores
      // a new order row by row.
      db::Transaction tx(c);
      auto st = c.prepare("UPDATE tasks SET position = ?1, updated_at = ?2 WHERE id = ?3");
      for (size_t i = 0; i < ids.size(); ++i) {
        // Positions count from 1 as in the seeding: index 0 becomes 1.0 and index 4,999 becomes
        // 5,000.0.
        st.bind_all(static_cast<double>(i + 1), now, ids[i]);
        st.run();
        st.reset();
      }
      tx.commit();
    });
  }
}
BENCHMARK(BM_Reorder_RawSql)->Unit(benchmark::kMillisecond);

// ---- one field value ------------------------------------------------------------------

void BM_SetFieldValue_Command(benchmark::State& state) {
  auto& b = backend();
  int64_t i = 0;
  for (auto _ : state) {
    // The counter makes each value of a run differ from the one before, so no call writes what is
    // already stored. Task 0 belongs to list 0, and so does the field.
    b.run("tasks_set_field_value", {{"scope", kProject}, {"id", task_id(0)}, {"fieldId", field_id(0, 2)},
                                     {"value", "value " + std::to_string(++i)}});
  }
}
BENCHMARK(BM_SetFieldValue_Command)->Unit(benchmark::kMicrosecond);

void BM_SetFieldValue_RawSql(benchmark::State& state) {
  auto& b = backend();
  int64_t i = 0;
  for (auto _ : state) {
    b.raw([&](db::Connection& c) {
      const std::string now = b.now();
      db::Transaction tx(c);
      // The path becomes $."field-0-2"; the double quotes are there because the id contains
      // hyphens.
      c.execute(R"(UPDATE tasks SET field_values = json_set(field_values, '$."' || ?1 || '"', ?2), updated_at = ?3)"
                " WHERE id = ?4",
                field_id(0, 2), "value " + std::to_string(++i), now, task_id(0));
      // Written in the same transaction as the update, so the task and its log row are committed
      // together or not at all.
      c.execute(
          "INSERT INTO events (ts, user_id, table_name, row_id, op, field, old_value, new_value, source)"
          " VALUES (?1, 'solo', 'tasks', ?2, 'update', ?3, NULL, ?4, 'manual')",
          now, task_id(0), field_id(0, 2), "\"value\"");
      tx.commit();
    });
  }
}
BENCHMARK(BM_SetFieldValue_RawSql)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
