// The commands of a project at a real project's size, each through the
// JSON-lines bridge beside the raw SQLite floor on the same file with the
// same pragmas: reads step every row and touch every column; a write is the
// UPDATE/INSERT plus one `events` row and the `meta` stamp in one
// transaction. The project is generated once, the same every run: 10,000
// products in 300 rooms, each room's scheme mapped in the active
// presentation, 3 alternatives per product (30,000), 5,000 tasks in 10 lists
// (a fifth due within the week, a tenth urgent), 5,000 schedule items with
// 5,900 links, 60,000 images (two in each alternative's gallery), a board
// of 4,500 items (500 frames of 8), 5,000 overlay elements on one permit
// attachment and 100,000 change-log rows.
//
// Prints one table: command | ours (median of 5) | floor (median of 5) | ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <memory>
#include <thread>
#include <unistd.h>

#include "db/project_conn.h"
#include "db/sqlite.h"
#include "platform/json_lines.h"
#include "products/store.h"
#include "product_project.h"

namespace {

using namespace bench_project;
using Steady = std::chrono::steady_clock;

constexpr int kBigRooms = 300, kTasks = 5'000, kTaskLists = 10, kItems = 5'000, kLinks = 5'900;
constexpr int kImagesPerAlt = 2, kFrames = 500, kFrameChildren = 8, kOverlayElements = 5'000, kEvents = 100'000;

struct BigProject {
  // The products, rooms and alternatives of the product benchmarks' project
  // at this size.
  Project base{3, kBigRooms, 1};
  Harness& h = base.h;
  std::string path = h.file("project.mosk");  // where Project opened its copy of the seeded project
  BigProject() {
    state::with_conn(h.states().app, [&](db::Connection& c) {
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
    state::with_conn(h.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      auto image = c.prepare(
          "INSERT INTO images (hash, mime, bytes, width, height, created_at) "
          "VALUES (?1, 'image/png', zeroblob(64), 640, 480, ?2)");
      auto gallery = c.prepare(
          "INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, ?3, ?4)");
      for (int pr = 0; pr < kProducts; ++pr)
        for (int a = 0; a < kAltsPerProduct; ++a)
          for (int k = 0; k < kImagesPerAlt; ++k) {
            const std::string hash = "img-" + std::to_string(pr) + "-" + std::to_string(a) + "-" + std::to_string(k);
            image.bind_all(hash, kStamp).run();
            image.reset();
            gallery.bind_all("product-" + std::to_string(pr) + "-alt-" + std::to_string(a), hash, int64_t(k), kStamp)
                .run();
            gallery.reset();
          }

      c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('board', 'Board', ?1, ?1)", kStamp);
      c.execute("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
                "VALUES ('board-layer', 'board', 'Layer', 0, 1, ?1, ?1)",
                kStamp);
      auto item = c.prepare(
          "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, parent_id, layer_id, created_at, "
          "updated_at) VALUES (?1, 'board', ?2, ?3, ?4, ?5, ?6, ?7, 'board-layer', ?8, ?8)");
      int z = 0;
      for (int f = 0; f < kFrames; ++f) {
        const std::string frame = "frame-" + std::to_string(f);
        item.bind_all(frame, "frame", double(f % 37) * 220, double(f / 37) * 170, int64_t(z++), "{}",
                      std::optional<std::string>(), kStamp)
            .run();
        item.reset();
        for (int k = 1; k < kFrameChildren; ++k) {
          item.bind_all(frame + "-" + std::to_string(k), k % 2 ? "text" : "image", double(k * 20), double(k * 10),
                        int64_t(z++), R"({"content":"Fliser 60×60, matt"})", frame, kStamp)
              .run();
          item.reset();
        }
      }

      c.execute("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('case', 'Case', ?1, ?1)",
                kStamp);
      c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) "
                "VALUES ('slot', 'case', 'Plans', ?1, ?1)",
                kStamp);
      c.execute("INSERT INTO byggesak_slot_attachments (id, slot_id, kind, ordinal, is_current, created_at, "
                "updated_at) VALUES ('drawing', 'slot', 'blob', 1, 1, ?1, ?1)",
                kStamp);
      for (int l = 0; l < 10; ++l)
        c.execute("INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, is_default, "
                  "created_at, updated_at) VALUES (?1, 'drawing', ?1, ?2, 1, ?3, ?4, ?4)",
                  "overlay-layer-" + std::to_string(l), double(l), l == 0, kStamp);
      auto element = c.prepare(
          "INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, "
          "z_index, data, layer_id, created_at, updated_at) "
          "VALUES (?1, 'drawing', ?2, ?3, 0.25, 0.5, 0.1, 0.05, ?4, ?5, ?6, ?7, ?7)");
      constexpr const char* kTypes[] = {"text", "note", "shape", "stamp", "image", "path"};
      for (int e = 0; e < kOverlayElements; ++e) {
        element.bind_all("element-" + std::to_string(e), int64_t(e % 20), kTypes[e % 6], int64_t(e / 20),
                         R"({"text":"Bærende vegg, se detalj 4","fontSize":12})",
                         "overlay-layer-" + std::to_string(e % 10), kStamp)
            .run();
        element.reset();
      }

      auto event = c.prepare(
          "INSERT INTO events (ts, user_id, table_name, row_id, op, field, new_value, source) "
          "VALUES (?1, 'solo', 'products', ?2, 'update', 'name', ?3, 'manual')");
      for (int e = 0; e < kEvents; ++e) {
        event.bind_all(kStamp, "product-" + std::to_string(e % kProducts), "Name " + std::to_string(e)).run();
        event.reset();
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
    return state::with_conn(h.states().app, std::forward<F>(f));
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

// One JSON-lines session kept open for the whole run, as the program keeps
// its own: a call costs what it costs there, without a session and its
// threads set up for each call (what Harness::bridge does, fit for tests).
class Session {
 public:
  explicit Session(Harness& h) {
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe failed");
    writer_ = std::make_unique<platform::LineWriter>(out_[1]);
    serve_ = std::thread([this, &h] { platform::serve_json_lines(in_[0], *writer_, h.dispatcher().bridge_invoke()); });
  }
  ~Session() {
    ::close(in_[1]);
    serve_.join();
    for (int fd : {in_[0], out_[0], out_[1]}) ::close(fd);
  }
  Session(const Session&) = delete;

  // One call; throws on a failure.
  void call(const std::string& cmd, const Json& args) {
    const std::string id = std::to_string(++calls_);
    const std::string line = Json{{"id", calls_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(in_[1], line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("bridge input closed");
      done += static_cast<size_t>(n);
    }
    // Events may come first; the call's own line ends the wait.
    for (;;) {
      const std::string out = next_line();
      if (out.starts_with("{\"id\":" + id + ",\"err\"")) throw std::runtime_error(cmd + ": " + out);
      if (out.starts_with("{\"id\":" + id + ",")) return;
    }
  }

 private:
  std::string next_line() {
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char buf[65536];
      const ssize_t n = ::read(out_[0], buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("bridge output closed");
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::unique_ptr<platform::LineWriter> writer_;
  std::thread serve_;
  int64_t calls_ = 0;
  std::string buffer_;
};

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

  row("board_items_list", median_ms([&](int) { p.bridge("board_items_list", {{"boardId", "board"}}); }),
      read_floor("SELECT * FROM board_items WHERE board_id = 'board' AND deleted_at IS NULL "
                 "ORDER BY z_index, created_at"));
  row("byggesak_overlay_elements_list",
      median_ms([&](int) { p.bridge("byggesak_overlay_elements_list", {{"attachmentId", "drawing"}}); }),
      read_floor("SELECT * FROM byggesak_overlay_elements WHERE attachment_id = 'drawing' AND deleted_at IS NULL "
                 "ORDER BY page_index, z_index, created_at"));
  // The harness clock reads 2025-01-01: due up to two days ahead, or urgent.
  row("tasks_due_or_urgent", median_ms([&](int) { p.bridge("tasks_due_or_urgent", {{"scope", "project"}}); }),
      read_floor("SELECT t.id, t.list_id, t.title, t.due_date, t.priority FROM tasks t "
                 "JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL "
                 "WHERE t.deleted_at IS NULL AND t.done = 0 "
                 "AND ((t.due_date IS NOT NULL AND t.due_date <= '2025-01-03') OR t.priority = 'high') "
                 "ORDER BY t.due_date, t.title"));

  // The single writes through one session kept open, as the program keeps
  // its own: their floor is about one fsync, which a session set up for each
  // call would cost again.
  Session session(p.h);
  int n = 0;
  row("products_create",
      median_ms([&](int) { session.call("products_create", {{"name", "New " + std::to_string(n)}, {"room", room_name(n++ % kBigRooms)}}); }),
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
        session.call("products_update_field", {{"id", "product-5"}, {"field", "requirement_note"}, {"value", "N" + std::to_string(k++)}});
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
        session.call("schedule_create_dependency", {{"predId", "item-" + std::to_string(pred)},
                                                {"succId", "item-" + std::to_string(succ)},
                                                {"depType", "FS"},
                                                {"lagDays", 0},
                                                {"lagElapsed", false}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c,
                      "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
                      "VALUES (?1, 'item-1', 'item-4000', 'FS', 0, ?2, ?2)",
                      "floor-dep-" + std::to_string(d++), kStamp);
        });
      }));
  // One write of each other area: a task, a board item moved, an
  // alternative's field, a schedule item's start.
  int t = 0;
  row("tasks_create",
      median_ms([&](int) {
        session.call("tasks_create", {{"scope", "project"}, {"listId", "list-3"}, {"title", "New " + std::to_string(t++)}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c,
                      "INSERT INTO tasks (id, list_id, title, position, created_at, updated_at) "
                      "VALUES (?1, 'list-3', ?2, 0, '2024-01-01', '2024-01-01')",
                      "floor-task-" + std::to_string(t++), "Floor");
        });
      }));
  int g = 0;
  row("board_items_update_geometry",
      median_ms([&](int) {
        session.call("board_items_update_geometry",
                     {{"id", "frame-7-3"}, {"x", 10 + g++}, {"y", 20}, {"width", 120}, {"height", 90}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c, "UPDATE board_items SET x = ?2, y = 20, width = 120, height = 90 WHERE id = ?1",
                      "frame-8-3", std::to_string(10 + g++));
        });
      }));
  int a = 0;
  row("alternatives_update_field notes",
      median_ms([&](int) {
        session.call("alternatives_update_field",
                     {{"id", "product-7-alt-1"}, {"field", "notes"}, {"value", "N" + std::to_string(a++)}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c, "UPDATE alternatives SET notes = ?2 WHERE id = ?1", "product-8-alt-1",
                      "N" + std::to_string(a++));
        });
      }));
  int s = 0;
  row("schedule_set_planned_start",
      median_ms([&](int) {
        session.call("schedule_set_planned_start",
                     {{"id", "item-100"}, {"date", "2025-02-" + std::to_string(10 + s++ % 10)}});
      }),
      median_ms([&](int) {
        p.on_db([&](db::Connection& c) {
          floor_write(c, "UPDATE schedule_items SET planned_start = ?2 WHERE id = ?1", "item-101",
                      "2025-02-" + std::to_string(10 + s++ % 10));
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
  // MOSK_BENCH_KEEP=path keeps a copy of the closed project, for reading
  // query plans with the sqlite3 shell.
  if (const char* keep = std::getenv("MOSK_BENCH_KEEP"))
    std::filesystem::copy_file(p.path, keep, std::filesystem::copy_options::overwrite_existing);
  const double open_floor = median_ms([&](int) {
    db::Connection c = db::open_conn(p.path);
    read_all(c, "SELECT * FROM meta");
  });
  row("file_open", open_ms[2], open_floor);
  row("file_close", close_ms[2], open_floor);
  return 0;
}
