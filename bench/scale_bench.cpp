// The reading commands at a real project's size and at five times it, each
// beside a hand-written floor that reads the same rows (the same joins, the
// same order, the same pragmas). Sizes: 10,000 and 50,000 products, one room
// per 33 products with three schemes each (the first mapped in the active
// presentation, by room and by space), every product linked to its room's
// three schemes with a chosen alternative in each, three alternatives per
// product with two pictures each, half as many tasks and schedule items as
// products, a board of 4,500 items and ten change-log rows per product.
//
// "Ours" is a call through one JSON-lines session kept open, as the program
// keeps its own; ours and the floor run interleaved, seven times each, and
// the table gives the medians of wall time and of the process's CPU time.
// MOSK_SCALE_SIZES=10000,50000 picks the sizes; MOSK_SCALE_ONLY=name,name
// the rows; MOSK_SCALE_ROOMS=n the number of rooms; MOSK_SCALE_KEEP=folder
// keeps a copy of each generated project.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/project_conn.h"
#include "db/sqlite.h"
#include "platform/json_lines.h"
#include "products/store.h"
#include "schemes/effective_scheme.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;
using mosk::testing::Harness;
using Steady = std::chrono::steady_clock;

// The generated rows share this one created_at, so an ORDER BY that falls back on created_at finds
// them tied.
constexpr const char* kStamp = "2024-01-01T00:00:00+00:00";

// Rows generated in SQL from a counter: n(i) runs from 0 to count - 1.
void generate(db::Connection& c, int64_t count, const std::string& insert_select) {
  // The insert_select text must read FROM n and may use no parameter of its own, since only ?1,
  // the count, is bound. The row i = 0 is there before the count is looked at, so a count of 0
  // still inserts one row.
  c.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) " + insert_select,
            count);
}

// A project filled by its constructor. The rows refer to each other by ids computed from the
// counter, such as 'product-12' or 'scheme-4-0', so a change to one id pattern or modulo must be
// made in the other inserts that use it.
struct Generated {
  Harness h;
  std::string path;
  int products;
  std::string presentation;

  explicit Generated(int n) : products(n) {
    path = h.open_seeded();
    // The dereference needs the seeded project to have an active presentation already; the
    // mappings below are attached to it.
    presentation = *h.meta("active_presentation_id");
    const char* rooms_env = std::getenv("MOSK_SCALE_ROOMS");
    // 10,000 products give 303 rooms. The max keeps one room for sizes under 33, where the
    // division gives 0 and the products' i % rooms would have no divisor.
    const int rooms = rooms_env ? std::stoi(rooms_env) : std::max(1, n / 33);
    db::with_conn(h.states().app, [&](db::Connection& c) {
      // One transaction spans the whole generation, so a failing insert leaves no half-filled
      // project, and the inserts share a single commit.
      db::Transaction tx(c);
      // Holds the values that the inserts need beside the count, which takes the only parameter in
      // generate. The value column has no declared type, so the room count stays an integer next
      // to the two texts.
      c.execute("CREATE TEMP TABLE gen (key TEXT PRIMARY KEY, value)");
      c.execute("INSERT INTO gen VALUES ('rooms', ?1), ('stamp', ?2), ('presentation', ?3)", rooms, kStamp,
                presentation);
      const std::string g = "(SELECT value FROM gen WHERE key = ";
      // Each is a scalar subquery in parentheses, pasted into the SQL wherever its value is
      // needed.
      const std::string R = g + "'rooms')", T = g + "'stamp')", P = g + "'presentation')";
      generate(c, rooms,
               "INSERT INTO spaces (id, name, kind, depth, path, position, created_at, updated_at) "
               "SELECT 'space-' || i, 'Room ' || i, 'room', 0, '/space-' || i, i, " + T + ", " + T + " FROM n");
      // Row i is scheme i % 3 of room i / 3: i = 7 gives 'scheme-2-1' in 'Room 2' at position 2.
      generate(c, rooms * 3,
               "INSERT INTO schemes (id, name, room, space_id, position, created_at, updated_at) "
               "SELECT 'scheme-' || (i / 3) || '-' || (i % 3), 'Scheme ' || (i % 3), 'Room ' || (i / 3), "
               "'space-' || (i / 3), i % 3 + 1, " + T + ", " + T + " FROM n");
      generate(c, rooms,
               "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
               "SELECT 'map-' || i, " + P + ", 'Room ' || i, 'scheme-' || i || '-0', " + T + ", " + T + " FROM n");
      // Maps the space to the same '-0' scheme as its room above, so looking up by room or by
      // space leads to one scheme.
      generate(c, rooms,
               "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
               "SELECT 'pmap-' || i, " + P + ", 'space-' || i, 'scheme-' || i || '-0', " + T + ", " + T +
                   " FROM n");
      // Room name and space id use the same i % rooms, so the two agree: with 303 rooms,
      // product-304 lies in 'Room 1' and 'space-1'.
      generate(c, n,
               "INSERT INTO products (id, ref_code, name, room, space_id, position, demand_qty, demand_unit, status, "
               "created_at, updated_at) SELECT 'product-' || i, 'P' || (i + 1), 'Product ' || i, "
               "'Room ' || (i % " + R + "), 'space-' || (i % " + R + "), i + 1, 10 + i % 7, 'm2', "
               "CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'in_review' WHEN 2 THEN 'chosen' ELSE 'on_hold' END, " +
                   T + ", " + T + " FROM n");
      // Row i is alternative i % 3 of product i / 3: i = 7 gives 'product-2-alt-1', priced 101.0.
      generate(c, int64_t(n) * 3,
               "INSERT INTO alternatives (id, product_id, name, manufacturer, unit_price, coverage_per_unit, "
               "coverage_unit, position, created_at, updated_at) SELECT 'product-' || (i / 3) || '-alt-' || (i % 3), "
               "'product-' || (i / 3), 'Alt ' || (i % 3), 'Maker ' || (i % 50), 100.0 + i % 3, 2.5, 'm2', "
               "i % 3 + 1, " + T + ", " + T + " FROM n");
      // The scheme's room is (i / 3) % rooms, the modulo that placed the product, so a link stays
      // inside the product's own room. With 303 rooms, i = 1000 links product-333 to 'scheme-30-1'
      // with 'product-333-alt-1' chosen.
      generate(c, int64_t(n) * 3,
               "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
               "SELECT 'scheme-' || ((i / 3) % " + R + ") || '-' || (i % 3), 'product-' || (i / 3), "
               "'product-' || (i / 3) || '-alt-' || (i % 3), i / 3 + 1, " + T + ", " + T + " FROM n");
      generate(c, int64_t(n) * 6,
               "INSERT INTO images (hash, mime, bytes, width, height, created_at) "
               "SELECT 'img-' || i, 'image/png', zeroblob(64), 640, 480, " + T + " FROM n");
      // Six pictures per product fall in pairs on its three alternatives: i = 9 is picture 1 of
      // 'product-1-alt-1', since 9 / 6 = 1, (9 / 2) % 3 = 1 and 9 % 2 = 1. The divisors must match
      // the six per product generated above.
      generate(c, int64_t(n) * 6,
               "INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) "
               "SELECT 'product-' || (i / 6) || '-alt-' || ((i / 2) % 3), 'img-' || i, i % 2, " + T + " FROM n");
      // The tasks below spread over these lists by i % 10, and the tasks_list row reads 'list-3',
      // so that list has to exist.
      generate(c, 10,
               "INSERT INTO task_lists (id, name, position, created_at, updated_at) "
               "SELECT 'list-' || i, 'List ' || i, i, " + T + ", " + T + " FROM n");
      // The harness clock reads 2025-01-01: a fifth is due from the first
      // days of January to a week ahead, the others later in the year.
      generate(c, n / 2,
               "INSERT INTO tasks (id, list_id, title, done, position, due_date, priority, created_at, updated_at) "
               "SELECT 'task-' || i, 'list-' || (i % 10), 'Task ' || (i * 7919 % 1000), i % 4 = 3, i, "
               "CASE WHEN i % 5 = 0 THEN '2025-01-0' || (1 + i % 7) ELSE '2025-03-' || (10 + i % 18) END, "
               "CASE WHEN i % 10 = 0 THEN 'high' ELSE 'normal' END, " + T + ", " + T + " FROM n");
      generate(c, n / 2,
               "INSERT INTO schedule_items (id, kind, name, position, duration_days, created_at, updated_at) "
               "SELECT 'item-' || i, 'activity', 'Item ' || i, i + 1, 1 + i % 9, " + T + ", " + T + " FROM n");
      // The predecessor's number is always below the successor's, so the dependencies form no
      // cycle. For 10,000 products, i = 3 gives s = 1 + 23757 % 4999 = 3762 and the predecessor
      // 3762 - 1 - 3 = 3758; max keeps the early ones at item 0.
      generate(c, int64_t(n) * 59 / 100,
               "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
               "SELECT 'dep-' || i, 'item-' || max(0, s - 1 - i % 40), 'item-' || s, 'FS', 0, " + T + ", " + T +
                   " FROM (SELECT i, 1 + (i * 7919) % (" + std::to_string(n / 2 - 1) + ") AS s FROM n)");
      c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('board', 'Board', ?1, ?1)", kStamp);
      c.execute("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
                "VALUES ('board-layer', 'board', 'Layer', 0, 1, ?1, ?1)",
                kStamp);
      // Frames lie in rows of 37. Their z_index goes up in steps of 9, which leaves eight free
      // values above each frame for its eight children.
      generate(c, 500,
               "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, layer_id, created_at, updated_at) "
               "SELECT 'frame-' || i, 'board', 'frame', (i % 37) * 220, (i / 37) * 170, i * 9, '{}', 'board-layer', " +
                   T + ", " + T + " FROM n");
      // Row i is child i % 8 of frame i / 8: i = 17 is 'frame-2-1', a text, at z_index 2 * 9 + 1 +
      // 1 = 20, between frame 2 at 18 and frame 3 at 27. The 4,000 rows fill exactly the 500
      // frames above.
      generate(c, 4000,
               "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, parent_id, layer_id, created_at, "
               "updated_at) SELECT 'frame-' || (i / 8) || '-' || (i % 8), 'board', "
               "CASE WHEN i % 2 THEN 'text' ELSE 'image' END, (i % 8) * 20, (i % 8) * 10, (i / 8) * 9 + i % 8 + 1, "
               "'{\"content\":\"Fliser 60×60, matt\"}', 'frame-' || (i / 8), 'board-layer', " + T + ", " + T +
                   " FROM n");
      generate(c, int64_t(n) * 10,
               "INSERT INTO events (ts, user_id, table_name, row_id, op, field, new_value, source) "
               "SELECT " + T + ", 'solo', 'products', 'product-' || (i % " + std::to_string(n) +
                   "), 'update', 'name', 'Name ' || i, 'manual' FROM n");
      // A temporary table lives as long as its connection, so it is dropped here rather than left
      // for later users of that connection.
      c.execute("DROP TABLE gen");
      tx.commit();
    });
  }
};

// One JSON-lines session kept open for the whole run.
class Session {
 public:
  // One pipe carries requests to the serving thread, the other its answers back. The writer must
  // exist before the thread starts, and the thread keeps this object and the harness by reference,
  // so the harness has to outlive the session.
  explicit Session(Harness& h) {
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe failed");
    writer_ = std::make_unique<platform::LineWriter>(out_[1]);
    serve_ = std::thread([this, &h] { platform::serve_json_lines(in_[0], *writer_, h.dispatcher().bridge_invoke()); });
  }
  ~Session() {
    ::close(in_[1]);
    // The closed write end gives the thread its end of input, which lets it finish. The other
    // descriptors may be closed only after the join, because the thread still reads and writes
    // through them until then.
    serve_.join();
    for (int fd : {in_[0], out_[0], out_[1]}) ::close(fd);
  }
  // A copy would close the same descriptors twice, and the thread holds the address of this one
  // object. Declaring this also leaves the class without a move.
  Session(const Session&) = delete;

  // One call; throws on a failure; the answer's size in bytes.
  size_t call(const std::string& cmd, const Json& args) {
    // Ids count up from 1; call recognises its answer by this number at the start of the line.
    const std::string id = std::to_string(++calls_);
    const std::string line = Json{{"id", calls_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    // A write to a pipe may take only part of the line, so the rest is sent from where the last
    // write stopped.
    for (size_t done = 0; done < line.size();) {
      const ssize_t k = ::write(in_[1], line.data() + done, line.size() - done);
      if (k <= 0) throw std::runtime_error("bridge input closed");
      done += static_cast<size_t>(k);
    }
    for (;;) {  // events may come first
      const std::string out = next_line();
      // The error form is tested first, because the shorter prefix below matches it too. The comma
      // after the number keeps call 1 from taking an answer to call 12. Lines matching neither are
      // skipped.
      if (out.starts_with("{\"id\":" + id + ",\"err\"")) throw std::runtime_error(cmd + ": " + out.substr(0, 400));
      if (out.starts_with("{\"id\":" + id + ",")) return out.size();
    }
  }

 private:
  // Returns one line without its newline. Bytes read past it stay in buffer_ for the next call.
  std::string next_line() {
    for (;;) {
      // The search resumes where the last one ended, so a long answer that arrives in many pieces
      // is not scanned again from its start. After a line is cut off, scanned_ goes back to 0, as
      // the remainder may already hold another full line.
      if (const size_t nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      char buf[1 << 16];
      const ssize_t k = ::read(out_[0], buf, sizeof buf);
      // 0 means the write end is closed and a negative value a failed read; either way no answer
      // can follow.
      if (k <= 0) throw std::runtime_error("bridge output closed");
      buffer_.append(buf, static_cast<size_t>(k));
    }
  }

  // In each pair, index 0 is the read end and index 1 the write end.
  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::unique_ptr<platform::LineWriter> writer_;
  std::thread serve_;
  int64_t calls_ = 0;
  std::string buffer_;
  size_t scanned_ = 0;
};

// User and system time of the whole process, in milliseconds, so the work of the serving thread
// counts although the caller only waits for it: 2 s and 500,000 us make 2500.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Both values are in milliseconds.
struct Timing {
  double wall = 0, cpu = 0;
};

// Ours and the floor run in turns, seven times each after one warm run;
// `before` runs untimed ahead of each timed run of ours (a close ahead of an
// open), `before_floor` ahead of each of the floor's.
std::pair<Timing, Timing> interleaved(const std::function<void()>& ours, const std::function<void()>& floor,
                                      const std::function<void()>& before = {},
                                      const std::function<void()>& before_floor = {}) {
  std::vector<double> ow, oc, fw, fc;
  auto time = [&](const std::function<void()>& f, std::vector<double>& wall, std::vector<double>& cpu) {
    // The address tells which of the two is being run, so time must be handed ours or floor itself
    // and not a copy. An empty std::function tests false, which makes a hook that was not given a
    // no-op. The hook is done before either clock is read.
    if (const auto& ahead = &f == &ours ? before : before_floor) ahead();
    const double c0 = cpu_ms();
    const auto t0 = Steady::now();
    f();
    wall.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    cpu.push_back(cpu_ms() - c0);
  };
  std::vector<double> unused;
  // The warm runs go through the same steps, hooks included, but their times land in a vector that
  // is not read.
  time(ours, unused, unused);
  time(floor, unused, unused);
  for (int i = 0; i < 7; ++i) {
    time(ours, ow, oc);
    time(floor, fw, fc);
  }
  // Takes its vector by value, so sorting leaves the caller's order alone. Of seven times it picks
  // index 3, the fourth smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Wall and CPU medians are taken separately and may come from different runs.
  return {{median(ow), median(oc)}, {median(fw), median(fc)}};
}

// Steps a statement to its end, touching every column as its type gives it.
int64_t touch_all(db::Statement& st) {
  int64_t sum = 0;
  while (st.step())
    for (int i = 0; i < st.column_count(); ++i) {
      switch (st.column_type(i)) {
        // Adds the length and the first byte. An empty text adds 0, because the byte read is then
        // its terminator.
        case SQLITE_TEXT: sum += sqlite3_column_bytes(st.raw(), i) + *sqlite3_column_text(st.raw(), i); break;
        case SQLITE_INTEGER: sum += st.get_int(i); break;
        case SQLITE_FLOAT: sum += static_cast<int64_t>(st.get_double(i)); break;
        default: break;
      }
    }
  // Ends the read, so the statement holds no read open and can be stepped again from its first
  // row.
  st.reset();
  return sum;
}
int64_t touch_all(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  return touch_all(st);
}

// An empty list means no filter, and run_size then runs every row. Names are split at commas and
// not trimmed, so a space after a comma becomes part of the name and matches nothing.
std::vector<std::string> only_rows() {
  std::vector<std::string> out;
  if (const char* only = std::getenv("MOSK_SCALE_ONLY")) {
    std::stringstream in(only);
    for (std::string name; std::getline(in, name, ',');) out.push_back(name);
  }
  return out;
}

// Ratios are ours over the floor: 12 ms against 8 ms prints 1.50x. The floor's CPU time is raised
// to at least 0.001 ms, as a short run may not move the CPU clock and would make the divisor 0.
void print_row(int size, const std::string& name, const Timing& ours, const Timing& floor) {
  std::printf("| %6d | %-28s | %9.2f | %9.2f | %9.2f | %9.2f | %6.2fx | %6.2fx |\n", size, name.c_str(), ours.wall,
              ours.cpu, floor.wall, floor.cpu, ours.wall / floor.wall, ours.cpu / std::max(floor.cpu, 1e-3));
  // Shows each row as soon as it is measured, even when the output goes to a file or pipe.
  std::fflush(stdout);
}

// What the facts of an open read, by hand: the live products in list order
// with the visible-product rule, every link and mapping, the chosen
// alternatives' priced columns, and the counts and tasks beside them.
void facts_floor(db::Connection& c) {
  touch_all(c, "SELECT id, room, status, demand_qty, demand_unit, waste_factor_pct, ceiling_height_mm, "
               "wallpaper_trim_mm FROM products WHERE deleted_at IS NULL ORDER BY position");
  // The scheme's deleted_at is read as a column instead of filtered on, so links of deleted
  // schemes are rows here too.
  touch_all(c, "SELECT sp.product_id, sp.scheme_id, sp.chosen_alt_id, s.deleted_at FROM scheme_products sp "
               "JOIN schemes s ON s.id = sp.scheme_id");
  touch_all(c, "SELECT room, scheme_id FROM presentation_rooms WHERE presentation_id = "
               "(SELECT value FROM meta WHERE key = 'active_presentation_id')");
  touch_all(c, "SELECT id, unit_price, qty, coverage_per_unit, coverage_unit, units_to_buy_override, currency, "
               "vat_rate_pct_override, markup_pct_override, pattern_repeat_mm, pattern_match_type, height_mm, "
               "waste_pct_override FROM alternatives");
  touch_all(c, "SELECT COUNT(*), COALESCE(SUM(t.done), 0) FROM tasks t JOIN task_lists l ON l.id = t.list_id "
               "WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL");
  touch_all(c, "SELECT (SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL), "
               "(SELECT COUNT(*) FROM schedule_items WHERE deleted_at IS NULL), "
               "(SELECT name FROM project WHERE deleted_at IS NULL LIMIT 1), "
               "(SELECT contingency_pct FROM project WHERE deleted_at IS NULL LIMIT 1)");
}

// The due-or-urgent tasks sorted as the command sorts them (urgency, due
// date, title), the dates read once per row.
constexpr const char* kDueSql =
    "SELECT t.id, t.list_id, t.title, t.due_date, t.priority FROM tasks t "
    "JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL WHERE t.deleted_at IS NULL AND t.done = 0 "
    "AND ((t.due_date IS NOT NULL AND t.due_date <= '2025-01-03') OR t.priority = 'high') "
    "ORDER BY CASE WHEN t.due_date < '2025-01-01' THEN CASE t.priority WHEN 'high' THEN 0 ELSE 1 END "
    "WHEN t.due_date <= '2025-01-03' THEN CASE t.priority WHEN 'high' THEN 2 ELSE 3 END ELSE 4 END, "
    "t.due_date, t.title";

void search_floor(db::Connection& project) {
  // A new in-memory database for each call, gone when the function returns, so each run builds the
  // index from nothing.
  db::Connection mem = db::Connection::open(":memory:");
  // With remove_diacritics 0, letters with and without accents stay different tokens. The prefix
  // option adds an index of one-character prefixes, whose upkeep is part of the insert cost.
  mem.exec("CREATE VIRTUAL TABLE search_index USING fts5(primary_text, secondary_text, "
           "tokenize = 'unicode61 remove_diacritics 0', prefix = '1')");
  db::Transaction tx(mem);
  auto insert = mem.prepare("INSERT INTO search_index (rowid, primary_text, secondary_text) VALUES (?1, ?2, ?3)");
  // Runs on through all the families, so their rows share one table without clashing rowids.
  int64_t row = 0;
  // The largest families as the index reads them: the same joins, the live
  // rows, the same texts.
  for (const char* sql :
       {"SELECT p.name, concat_ws(' ', p.ref_code, p.category, s.name) FROM products p "
        "LEFT JOIN spaces s ON s.id = p.space_id WHERE p.deleted_at IS NULL ORDER BY p.rowid",
        "SELECT a.name, concat_ws(' ', a.manufacturer, a.model, a.notes, a.sku, "
        "(SELECT group_concat(label, ' ') FROM alternative_documents d WHERE d.alt_id = a.id)) "
        "FROM alternatives a JOIN products p ON p.id = a.product_id AND p.deleted_at IS NULL "
        "WHERE a.deleted_at IS NULL ORDER BY a.rowid",
        "SELECT t.title, t.notes FROM tasks t JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL "
        "WHERE t.deleted_at IS NULL ORDER BY t.rowid",
        "SELECT i.name, concat_ws(' ', i.notes, p.name) FROM schedule_items i "
        "LEFT JOIN schedule_items p ON p.id = i.parent_id WHERE i.deleted_at IS NULL ORDER BY i.rowid",
        "SELECT json_extract(i.data, '$.content'), b.name FROM board_items i JOIN boards b ON b.id = i.board_id "
        "AND b.deleted_at IS NULL WHERE i.deleted_at IS NULL AND i.type = 'text' ORDER BY i.rowid",
        "SELECT name, '' FROM spaces WHERE deleted_at IS NULL", "SELECT name, description FROM schemes "
        "WHERE deleted_at IS NULL"}) {
    auto st = project.prepare(sql);
    while (st.step()) {
      // A null text goes in as an empty one. The reset below is needed before the next bind, as
      // SQLite refuses to bind a statement that is still in use.
      insert.bind_all(++row, st.get_opt_text(0).value_or(""), st.get_opt_text(1).value_or(""));
      insert.run();
      insert.reset();
    }
    st.reset();
  }
  tx.commit();
}

// Generates one project, then measures each wanted command on it and prints its row. The rows
// share the project and the session, so a step that closes the file has to leave it open again for
// the rows after it.
void run_size(int size, const std::vector<std::string>& only) {
  Generated g(size);
  if (const char* keep = std::getenv("MOSK_SCALE_KEEP"))  // a copy for reading query plans
    db::with_conn(g.h.states().app, [&](db::Connection& c) {
      // VACUUM INTO fails if the target file exists and is not empty, so the folder must not hold
      // a copy of the same size from an earlier run.
      c.execute("VACUUM INTO ?1", std::string(keep) + "/scale-" + std::to_string(size) + ".mosk");
    });
  // Declared after g, so it is destroyed first and its thread ends while the harness still lives.
  Session s(g.h);
  auto wanted = [&](const std::string& name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  auto on_db = [&](const std::function<void(db::Connection&)>& f) {
    db::with_conn(g.h.states().app, [&](db::Connection& c) { f(c); });
  };
  // Ours goes through the session and so includes the JSON and both pipes; the floor runs its SQL
  // directly on this thread. A row that is not wanted returns before anything is run.
  auto row = [&](const std::string& name, const std::string& cmd, const Json& args,
                 const std::function<void(db::Connection&)>& floor) {
    if (!wanted(name)) return;
    auto [ours, fl] = interleaved([&] { s.call(cmd, args); }, [&] { on_db(floor); });
    print_row(size, name, ours, fl);
  };

  row("project_home_snapshot", "project_home_snapshot", Json::object(), [](db::Connection& c) {
    facts_floor(c);
    touch_all(c, kDueSql);
  });
  // Of the generated tasks, task-10 is due on 2025-01-04, past the limit, but is listed for its
  // high priority, while task-5, due on 2025-01-06 with normal priority, is left out.
  row("tasks_due_or_urgent", "tasks_due_or_urgent", {{"scope", "project"}},
      [](db::Connection& c) { touch_all(c, kDueSql); });
  // The SQL comes from the products store, so this floor follows a change to that query by itself.
  row("products_list", "products_list", Json::object(),
      [](db::Connection& c) { touch_all(c, products::list_visible_sql()); });
  row("products_list_all", "products_list_all", Json::object(),
      [](db::Connection& c) { touch_all(c, products::list_all_sql()); });
  row("tasks_list", "tasks_list", {{"scope", "project"}, {"listId", "list-3"}}, [](db::Connection& c) {
    touch_all(c, "SELECT * FROM tasks WHERE list_id = 'list-3' AND deleted_at IS NULL ORDER BY position");
  });
  // Frames and children have distinct z_index values, so created_at decides nothing in this order.
  row("board_items_list", "board_items_list", {{"boardId", "board"}}, [](db::Connection& c) {
    touch_all(c, "SELECT * FROM board_items WHERE board_id = 'board' AND deleted_at IS NULL "
                 "ORDER BY z_index, created_at");
  });
  // One row per link of a scheme and a product, three for each generated product. The LEFT JOIN
  // keeps a link whose chosen alternative is missing.
  row("matrix_rows", "matrix_rows", Json::object(), [](db::Connection& c) {
    touch_all(c, "SELECT s.id, s.name, s.room, p.id, p.ref_code, p.name, p.room, p.status, p.category, "
                 "p.demand_qty, p.demand_unit, p.waste_factor_pct, sp.chosen_alt_id, a.name, a.manufacturer, a.model, "
                 "a.notes, a.qty, a.unit_price, a.currency, a.coverage_per_unit, a.coverage_unit, "
                 "a.units_to_buy_override, a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, "
                 "a.pattern_match_type, a.height_mm, a.waste_pct_override, p.ceiling_height_mm, p.wallpaper_trim_mm "
                 "FROM schemes s JOIN scheme_products sp ON sp.scheme_id = s.id "
                 "JOIN products p ON p.id = sp.product_id AND p.deleted_at IS NULL "
                 "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id WHERE s.deleted_at IS NULL "
                 "ORDER BY s.room, s.position, s.created_at, sp.position, p.created_at");
  });
  row("presentations_resolve", "presentations_resolve", {{"presentationId", g.presentation}},
      [](db::Connection& c) {
        // EXISTS keeps a product only if the scheme mapped to its space links it. The generated
        // products are linked to all three schemes of their room, so they pass.
        touch_all(c, "SELECT p.* FROM presentation_spaces ps JOIN spaces s ON s.id = ps.space_id "
                     "JOIN products p ON p.space_id = s.id AND p.deleted_at IS NULL "
                     "WHERE ps.presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id') "
                     "AND s.deleted_at IS NULL AND EXISTS (SELECT 1 FROM scheme_products sp "
                     "WHERE sp.scheme_id = ps.scheme_id AND sp.product_id = p.id) "
                     "ORDER BY s.name, p.position, p.created_at");
      });
  row("alternatives_summaries", "alternatives_summaries", Json::object(), [](db::Connection& c) {
    facts_floor(c);
    touch_all(c, "SELECT a.product_id, COUNT(*) FROM alternatives a WHERE a.deleted_at IS NULL GROUP BY 1");
    touch_all(c, "SELECT alt_id, hash FROM alternative_images ORDER BY alt_id, position");
  });

  // Opening and closing: the close follows one edit, so nothing read at
  // the open can be reused. The floor opens the file with the same pragmas
  // and reads what the facts read.
  if (wanted("file_open") || wanted("file_close")) {
    // Gives each edit a new value, N0, N1 and so on, so that no edit writes what the field already
    // holds.
    int edits = 0;
    auto open = [&] { s.call("file_open", {{"path", g.path}}); };
    auto close = [&] { s.call("file_close", Json::object()); };
    auto floor = [&] {
      // The connection is closed at the end of the lambda, so the floor's time includes a close as
      // well.
      db::Connection c = db::open_conn(g.path);
      facts_floor(c);
      touch_all(c, kDueSql);
    };
    // Leaves the file closed whatever state it was in, so it can run ahead of ours and of the
    // floor alike.
    auto closed = [&] {
      if (db::current_path(g.h.states().app)) close();
    };
    auto [o_open, f_open] = interleaved(open, floor, closed, closed);
    print_row(size, "file_open", o_open, f_open);
    // The floor's turn leaves the file closed, so it is opened again here before the edit; neither
    // step is timed.
    auto edited = [&] {
      if (!db::current_path(g.h.states().app)) open();
      s.call("products_update_field",
             {{"id", "product-5"}, {"field", "requirement_note"}, {"value", "N" + std::to_string(edits++)}});
    };
    auto [o_close, f_close] = interleaved(close, floor, edited, closed);
    print_row(size, "file_close after an edit", o_close, f_close);
    // The last turn was the floor's, which ran with the file closed. The search row closes the
    // file first and its floor reads the project, so both need it open.
    if (!db::current_path(g.h.states().app)) open();
  }

  // The first search after opening builds the index. The floor reads the
  // texts of the largest families and puts them into the same kind of
  // index with one prepared insert, in one transaction.
  if (wanted("search_project")) {
    auto [o, f] = interleaved([&] { s.call("search_project", {{"query", "product"}}); },
                              [&] { on_db(search_floor); },
                              [&] {
                                // Closing and opening ahead of each run of ours drops the index of
                                // the run before, so the timed search has to build it again.
                                s.call("file_close", Json::object());
                                s.call("file_open", {{"path", g.path}});
                              });
    print_row(size, "search_project (first)", o, f);
  }
}
}  // namespace

int main() {
  std::vector<int> sizes = {10'000, 50'000};
  if (const char* env = std::getenv("MOSK_SCALE_SIZES")) {
    // The variable replaces the default sizes instead of adding to them. A part that does not
    // start with a number makes std::stoi throw.
    sizes.clear();
    std::stringstream in(env);
    for (std::string n; std::getline(in, n, ',');) sizes.push_back(std::stoi(n));
  }
  // The column widths must match those in print_row; a ratio takes 7 characters there, six for the
  // number and one for the x.
  std::printf("| %6s | %-28s | %9s | %9s | %9s | %9s | %7s | %7s |\n", "size", "command", "ours ms", "ours cpu",
              "floor ms", "floor cpu", "wall", "cpu");
  const auto only = only_rows();
  // Each project is gone when run_size returns, before the next size is generated.
  for (int size : sizes) run_size(size, only);
  return 0;
}
