// The commands of a project at a real project's size, each through the
// JSON-lines bridge beside the raw SQLite floor on the same file with the
// same pragmas: reads step every row and touch every column; a write is the
// UPDATE/INSERT plus one `events` row and the `meta` stamp in one
// transaction. The project is generated once, the same every run: 10,000
// products in 300 rooms, each room's scheme mapped in the active
// presentation, 3 alternatives per product (30,000), 5,000 tasks in 10 lists
// (a fifth due within the week, a tenth urgent), 5,000 schedule items with
// 5,900 links.
//
// Prints one table: command | ours (median of 5) | floor (median of 5) | ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/project_conn.h"
#include "db/sqlite.h"
#include "products/store.h"
#include "product_project.h"

namespace {

using namespace bench_project;
using Steady = std::chrono::steady_clock;

constexpr int kBigRooms = 300, kTasks = 5'000, kTaskLists = 10, kItems = 5'000, kLinks = 5'900;

struct BigProject {
  // The products, rooms and alternatives of the product benchmarks' project
  // at this size.
  Project base{3, kBigRooms, 1};
  Harness& h = base.h;
  std::string path = h.file("project.mosk");  // where Project opened its copy of the seeded project
  BigProject() {
    db::with_conn(h.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      for (int l = 0; l < kTaskLists; ++l)
        c.execute("INSERT INTO task_lists (id, name, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                  "list-" + std::to_string(l), "List " + std::to_string(l), double(l), kStamp);
      auto task = c.prepare(
          "INSERT INTO tasks (id, list_id, title, done, position, due_date, priority, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
      for (int t = 0; t < kTasks; ++t) {
        // The harness clock reads 2025-01-01: a fifth is due from the last
        // days of December to a week ahead, the others later in the year.
        const int day = t % 5 == 0 ? 1 + t % 7 : 10 + t % 18;
        const std::string due = std::string(t % 5 == 0 ? "2025-01-0" : "2025-03-") +
                                (t % 5 == 0 ? std::to_string(day) : std::to_string(day));
        task.bind_all("task-" + std::to_string(t), "list-" + std::to_string(t % kTaskLists),
                      "Task " + std::to_string(t), t % 4 == 3 ? 1 : 0, double(t), due,
                      t % 10 == 0 ? "high" : "normal", kStamp);
        task.run();
        task.reset();
      }
      auto item = c.prepare(
          "INSERT INTO schedule_items (id, kind, name, position, duration_days, created_at, updated_at) "
          "VALUES (?1, 'activity', ?2, ?3, ?4, ?5, ?5)");
      for (int i = 0; i < kItems; ++i) {
        item.bind_all("item-" + std::to_string(i), "Item " + std::to_string(i), double(i + 1), 1 + i % 9, kStamp);
        item.run();
        item.reset();
      }
      auto dep = c.prepare(
          "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 'FS', 0, ?4, ?4)");
      for (int l = 0; l < kLinks; ++l) {
        // Forward links only (a lower number leads a higher one): no loops.
        const int succ = 1 + (l * 7919) % (kItems - 1);
        const int pred = std::max(0, succ - 1 - (l % 40));
        dep.bind_all("dep-" + std::to_string(l), "item-" + std::to_string(pred), "item-" + std::to_string(succ),
                     kStamp);
        dep.run();
        dep.reset();
      }
      tx.commit();
    });
  }

  // One call through the JSON-lines bridge; throws on a failure.
  void bridge(const std::string& cmd, const Json& args) {
    const std::string line = Json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump();
    for (const std::string& out : h.bridge({line}))
      if (out.starts_with("{\"id\":1,\"err\"")) throw std::runtime_error(cmd + ": " + out);
  }
  template <class F>
  auto on_db(F&& f) {
    return db::with_conn(h.states().app, std::forward<F>(f));
  }
};

double median_ms(const std::function<void(int)>& run) {
  run(-1);  // warm
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Steady::now();
    run(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
}

void row(const char* name, double ours, double floor) {
  std::printf("| %-36s | %10.3f | %10.3f | %7.2fx |\n", name, ours, floor, ours / floor);
  std::fflush(stdout);
}

// The floor of a write: the statement, one change-log row and the stamp.
void floor_write(db::Connection& c, const std::string& sql, const std::string& id, const std::string& value) {
  db::Transaction tx(c);
  c.execute(sql, id, value);
  c.execute(
      "INSERT INTO events (ts, user_id, table_name, row_id, op, field, new_value, source) "
      "VALUES (?1, 'solo', 'products', ?2, 'update', 'name', ?3, 'manual')",
      kStamp, id, value);
  c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", kStamp);
  tx.commit();
}

}  // namespace

int main() {
  BigProject p;
  std::printf("| %-36s | %10s | %10s | %8s |\n", "command", "ours ms", "floor ms", "ratio");
  std::printf("|%s|%s|%s|%s|\n", std::string(38, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(10, '-').c_str());

  auto read_floor = [&](const std::string& sql) {
    return median_ms([&](int) { p.on_db([&](db::Connection& c) { read_all(c, sql); }); });
  };

  row("products_list", median_ms([&](int) { p.bridge("products_list", Json::object()); }),
      read_floor(products::list_visible_sql()));
  row("products_list_all", median_ms([&](int) { p.bridge("products_list_all", Json::object()); }),
      read_floor(products::list_all_sql()));
  row("alternatives_list_all", median_ms([&](int) { p.bridge("alternatives_list_all", Json::object()); }),
      read_floor("SELECT * FROM alternatives WHERE deleted_at IS NULL ORDER BY product_id, position"));
  row("matrix_rows", median_ms([&](int) { p.bridge("matrix_rows", Json::object()); }),
      read_floor("SELECT * FROM scheme_products sp JOIN products p ON p.id = sp.product_id "
                 "JOIN alternatives a ON a.id = sp.chosen_alt_id WHERE p.deleted_at IS NULL"));
  row("schedule_get_snapshot", median_ms([&](int) { p.bridge("schedule_get_snapshot", Json::object()); }),
      read_floor("SELECT * FROM schedule_items WHERE deleted_at IS NULL UNION ALL "
                 "SELECT *, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL "
                 "FROM schedule_dependencies WHERE deleted_at IS NULL"));
  // The home's floor: its largest reads, the visible products and the tasks.
  row("project_home_snapshot", median_ms([&](int) { p.bridge("project_home_snapshot", Json::object()); }),
      read_floor("SELECT * FROM products WHERE " + std::string(products::kVisibleProductSql) +
                 " UNION ALL SELECT COUNT(*), NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                 "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                 "NULL, NULL, NULL, NULL, NULL, NULL FROM tasks WHERE deleted_at IS NULL"));

  int n = 0;
  row("products_create",
      median_ms([&](int) { p.bridge("products_create", {{"name", "New " + std::to_string(n)}, {"room", room_name(n++ % kBigRooms)}}); }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          const std::string id = "floor-" + std::to_string(n++);
          floor_write(c,
                      "INSERT INTO products (id, name, position, created_at, updated_at) VALUES (?1, ?2, 0, "
                      "'2024-01-01', '2024-01-01')",
                      id, "Floor");
        });
      }));
  int k = 0;
  row("products_update_field note",
      median_ms([&](int) {
        p.bridge("products_update_field", {{"id", "product-5"}, {"field", "requirement_note"}, {"value", "N" + std::to_string(k++)}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c, "UPDATE products SET requirement_note = ?2 WHERE id = ?1", "product-6", "N" + std::to_string(k++));
        });
      }));
  int d = 0;
  row("schedule_create_dependency",
      median_ms([&](int) {
        // Each a new forward link from the first items to the last ones.
        const int pred = 10 + d, succ = kItems - 10 - d;
        ++d;
        p.bridge("schedule_create_dependency", {{"predId", "item-" + std::to_string(pred)},
                                                {"succId", "item-" + std::to_string(succ)},
                                                {"depType", "FS"},
                                                {"lagDays", 0},
                                                {"lagElapsed", false}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          db::Transaction tx(c);
          c.execute(
              "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
              "VALUES (?1, 'item-1', 'item-4000', 'FS', 0, ?2, ?2)",
              "floor-dep-" + std::to_string(d++), kStamp);
          c.execute(
              "INSERT INTO events (ts, user_id, table_name, row_id, op, source) "
              "VALUES (?1, 'solo', 'schedule_dependencies', 'x', 'create', 'manual')",
              kStamp);
          c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", kStamp);
          tx.commit();
        });
      }));
  // Closing and opening again, each timed alone; the floor opens the file
  // with the same pragmas, reads `meta` and closes.
  std::vector<double> close_ms, open_ms;
  for (int i = 0; i < 6; ++i) {
    auto t0 = Steady::now();
    p.bridge("file_close", Json::object());
    auto t1 = Steady::now();
    p.bridge("file_open", {{"path", p.path}});
    auto t2 = Steady::now();
    if (i == 0) continue;
    close_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    open_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::sort(close_ms.begin(), close_ms.end());
  std::sort(open_ms.begin(), open_ms.end());
  p.bridge("file_close", Json::object());  // the floor needs the file free of the project's lock
  const double open_floor = median_ms([&](int) {
    db::Connection c = db::open_conn(p.path);
    read_all(c, "SELECT * FROM meta");
  });
  row("file_open", open_ms[2], open_floor);
  row("file_close", close_ms[2], open_floor);
  return 0;
}
