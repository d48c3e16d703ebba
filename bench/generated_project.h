/*
 * Builds a SQLite project file of a chosen size and makes working copies of it. cached_project()
 * has generate() write the file under a temporary name and renames it once whole; copy_project()
 * duplicates such a file and moves its due dates to the current day. generate() starts from the
 * seeded project's bytes, which must already hold the tables and the active presentation, and adds
 * its rows in one transaction. The meta row 'bench_generated_on' ties the two halves together:
 * generate() writes it and copy_project() needs it.
 */
#pragma once
// The generated project of the benchmarks that drive the real program, at a
// real project's size and five times that:
//   products           10,000 × f in 300 × f rooms (one room space each)
//   schemes            3 per room, the first mapped in the active
//                      presentation (by room and by space); every product
//                      linked to its room's 3 schemes, a chosen alternative
//                      in each (30,000 × f links)
//   alternatives       3 per product (30,000 × f), priced, 2 pictures each
//   tasks              5,000 × f in 10 × f lists; a fifth due from three days
//                      ago to three days ahead, a tenth urgent, some linked
//                      to schedule items
//   schedule           5,000 × f items with 5,900 × f forward links, a default
//                      calendar with exceptions, an active baseline
//   board              4,000 × f items (frames of 8), one permit case with a
//                      slot, its drawing and 5,000 × f overlay elements,
//                      100,000 × f change-log rows
// The file is made once per scale and kept under the build folder
// ("bench-projects/"); a change to the generator changes its name.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/sqlite.h"
#include "support/seeded_project.h"
#include "util/files.h"

namespace bench_generated {

namespace fs = std::filesystem;
using mosk::db::Connection;
using mosk::db::Transaction;

// Part of the cached file's name, so raise it by hand whenever generate() writes something
// different; otherwise cached_project() finds the old file and returns it.
constexpr int kGeneratorVersion = 1;
// One fixed time for the created_at and updated_at columns written here, so they do not depend on
// the day of generation; the due dates do.
constexpr const char* kStamp = "2024-01-01T00:00:00+00:00";

// All counts grow in step with factor, so the ratios between tables hold at each size. They are
// ints: the largest, events(), would overflow from factor 21,475 on.
struct Scale {
  int factor = 1;
  int products() const { return 10'000 * factor; }
  int rooms() const { return 300 * factor; }
  int tasks() const { return 5'000 * factor; }
  int task_lists() const { return 10 * factor; }
  int items() const { return 5'000 * factor; }
  int links() const { return 5'900 * factor; }
  int frames() const { return 500 * factor; }
  int overlay_elements() const { return 5'000 * factor; }
  int events() const { return 100'000 * factor; }
  // Counts products in thousands: factor 1 gives "10k", factor 5 "50k". It keeps the cached files
  // of different scales apart.
  std::string label() const { return std::to_string(10 * factor) + "k"; }
};
// Scheme k of a room chooses alternative k of each product, so kSchemesPerRoom must not exceed
// kAltsPerProduct, or links would name alternatives that were not inserted. A frame and its 7
// children make the 8 board items per frame.
constexpr int kSchemesPerRoom = 3, kAltsPerProduct = 3, kImagesPerAlt = 2, kFrameChildren = 7;

inline std::string room_name(int r) { return "Room " + std::to_string(r); }
// Ids follow from the index alone, so a row can name another before that one exists: tasks refer
// to item_id() values whose schedule items are inserted in a later block.
inline std::string product_id(int i) { return "product-" + std::to_string(i); }
inline std::string alt_id(int i, int a) { return product_id(i) + "-alt-" + std::to_string(a); }
inline std::string item_id(int i) { return "item-" + std::to_string(i); }
inline std::string list_id(int l) { return "list-" + std::to_string(l); }
inline std::string task_id(int t) { return "task-" + std::to_string(t); }

// Days since 1970-01-01 of today in UTC, and its "YYYY-MM-DD" text.
inline int64_t utc_day_number() {
  using namespace std::chrono;
  return duration_cast<days>(system_clock::now().time_since_epoch()).count();
}
inline std::string day_text(int64_t day_number) {
  using namespace std::chrono;
  // sys_days turns the day count into a calendar date, leap years included: 0 gives 1970-01-01 and
  // 19723 gives 2024-01-01.
  const year_month_day ymd{sys_days{days{day_number}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

// The build folder: where this program lies.
inline fs::path build_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Overwrites `path` and throws on failure without cleaning up, so the caller must discard the file
// then. The key check comes after the commit, so even a file that fails it already holds all the
// rows.
inline void generate(const std::string& path, const Scale& s) {
  mosk::write_file_bytes(path, mosk::testing::seeded_project_bytes());
  Connection c = Connection::open(path);
  // A file made in one go and kept only when whole: no journal, no sync,
  // the keys checked by construction, and room to keep the indexes cached.
  c.exec("PRAGMA journal_mode = OFF");
  c.exec("PRAGMA synchronous = OFF");
  c.exec("PRAGMA foreign_keys = OFF");
  // A negative cache size is in KiB rather than pages, so this allows about 410 MB.
  c.exec("PRAGMA cache_size = -400000");
  const std::string presentation = c.query_text("SELECT value FROM meta WHERE key = 'active_presentation_id'");
  const std::string today = day_text(utc_day_number());
  // One transaction spares a commit per insert. With the journal off SQLite cannot roll it back
  // properly, so an exception from here on leaves a file that must be deleted, not reused.
  Transaction tx(c);
  c.execute("INSERT INTO meta (key, value) VALUES ('bench_generated_on', ?1)", today);
  {
    // The numbered parameters let one bound value fill several columns: ?1 is both the id and the
    // tail of the path ("/space-12"), ?4 both time stamps.
    auto space = c.prepare(
        "INSERT INTO spaces (id, name, kind, depth, path, position, created_at, updated_at) "
        "VALUES (?1, ?2, 'room', 0, '/' || ?1, ?3, ?4, ?4)");
    auto scheme = c.prepare(
        "INSERT INTO schemes (id, name, room, space_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
    auto by_room = c.prepare(
        "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    auto by_space = c.prepare(
        "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    for (int r = 0; r < s.rooms(); ++r) {
      const std::string sid = "space-" + std::to_string(r);
      space.bind_all(sid, room_name(r), double(r), kStamp).run();
      // SQLite takes no new bindings on a statement that has been stepped until it is reset, hence
      // the reset() after each run() in these loops.
      space.reset();
      for (int k = 0; k < kSchemesPerRoom; ++k) {
        scheme.bind_all("scheme-" + std::to_string(r) + "-" + std::to_string(k), "Scheme " + std::to_string(k),
                        room_name(r), sid, double(k + 1), kStamp)
            .run();
        scheme.reset();
      }
      // Both maps get the same scheme, so looking a room up by its name or by its space leads to
      // the same answer.
      const std::string mapped = "scheme-" + std::to_string(r) + "-0";
      by_room.bind_all("map-" + std::to_string(r), presentation, room_name(r), mapped, kStamp).run();
      by_room.reset();
      by_space.bind_all("map-space-" + std::to_string(r), presentation, sid, mapped, kStamp).run();
      by_space.reset();
    }
  }
  {
    static constexpr const char* kMakers[] = {"Nordic Tiles", "Oak & Co", "Stone Works", "Lumen", "Birch Studio"};
    static constexpr const char* kCategories[] = {"flooring", "tiles", "lighting", "paint", "fixtures"};
    static constexpr const char* kStatuses[] = {"draft", "in_review", "chosen", "on_hold"};
    auto product = c.prepare(
        "INSERT INTO products (id, ref_code, name, category, room, space_id, position, status, demand_qty, "
        "demand_unit, waste_factor_pct, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'm2', ?10, ?11, ?11)");
    auto alt = c.prepare(
        "INSERT INTO alternatives (id, product_id, name, manufacturer, model, unit_price, currency, qty, notes, "
        "coverage_per_unit, coverage_unit, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'NOK', 1, ?7, 2.5, 'm2', ?8, ?9, ?9)");
    auto link = c.prepare(
        "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    auto image = c.prepare(
        "INSERT INTO images (hash, mime, bytes, width, height, created_at) "
        "VALUES (?1, 'image/png', zeroblob(64), 640, 480, ?2)");
    auto gallery = c.prepare(
        "INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, ?3, ?4)");
    for (int i = 0; i < s.products(); ++i) {
      // Deals products out to the rooms in turn. At factor 1, 10,000 products over 300 rooms give
      // rooms 0 to 99 34 products each and the others 33.
      const int r = i % s.rooms();
      const std::string id = product_id(i);
      // Short cycles of different lengths mix the values. Product 13 becomes "P14" in Room 13,
      // category "paint" (13 % 5 = 3), status "in_review" (13 % 4 = 1), demand 16 (10 + 13 % 7)
      // and waste 5 (13 % 3 * 5).
      product.bind_all(id, "P" + std::to_string(i + 1), "Product " + std::to_string(i), kCategories[i % 5],
                       room_name(r), "space-" + std::to_string(r), double(i + 1), kStatuses[i % 4],
                       double(10 + i % 7), double(i % 3 * 5), kStamp)
          .run();
      product.reset();
      for (int a = 0; a < kAltsPerProduct; ++a) {
        const std::string aid = alt_id(i, a);
        // Adding a to i gives a product's three alternatives three different makers. Prices run
        // from 100.00 to 114.25 (a = 2, i % 50 = 49) in steps of a quarter. The model number i * 3
        // + a is unique only while there are 3 alternatives per product. Only the middle
        // alternative has a note.
        alt.bind_all(aid, id, "Alt " + std::to_string(a) + " of " + std::to_string(i), kMakers[(i + a) % 5],
                     "M-" + std::to_string(i * 3 + a), 100.0 + a + (i % 50) * 0.25,
                     a == 1 ? std::optional<std::string>("Matt finish, order early") : std::nullopt, double(a + 1),
                     kStamp)
            .run();
        alt.reset();
        for (int k = 0; k < kImagesPerAlt; ++k) {
          // Made from the indexes and not from the picture's bytes, which are the same 64 zeros in
          // every row; a digest of those would give all 60,000 × f pictures one key.
          const std::string hash = "img-" + std::to_string(i) + "-" + std::to_string(a) + "-" + std::to_string(k);
          image.bind_all(hash, kStamp).run();
          image.reset();
          gallery.bind_all(aid, hash, int64_t(k), kStamp).run();
          gallery.reset();
        }
      }
      for (int k = 0; k < kSchemesPerRoom; ++k) {
        // Alternative k goes with scheme k, so the three schemes of a room differ in every
        // product.
        link.bind_all("scheme-" + std::to_string(r) + "-" + std::to_string(k), id, alt_id(i, k), double(i + 1),
                      kStamp)
            .run();
        link.reset();
      }
    }
  }
  {
    for (int l = 0; l < s.task_lists(); ++l)
      c.execute("INSERT INTO task_lists (id, name, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                list_id(l), "List " + std::to_string(l), double(l), kStamp);
    const int64_t day0 = utc_day_number();
    auto task = c.prepare(
        "INSERT INTO tasks (id, list_id, title, done, position, due_date, priority, schedule_item_id, notes, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
    for (int t = 0; t < s.tasks(); ++t) {
      // Every fifth task falls within -3 to +3 days of today, the rest 20 to 59 days ahead. Task
      // 10 is due today (10 % 7 = 3), task 5 in two days, task 11 in 31. The null below overrides
      // this for every ninth task, such as 40.
      const int64_t due = t % 5 == 0 ? day0 - 3 + t % 7 : day0 + 20 + t % 40;
      // Urgent tasks (t % 10 = 0) are all among the fifth that is due soon, unless undated. As the
      // number of lists is a multiple of 10, they gather in lists whose number ends in 0, and
      // tasks linked to a schedule item in those ending in 1.
      task.bind_all(task_id(t), list_id(t % s.task_lists()), "Task " + std::to_string(t), t % 4 == 3 ? 1 : 0,
                    double(t), t % 9 == 4 ? std::nullopt : std::optional<std::string>(day_text(due)),
                    t % 10 == 0 ? "high" : "normal",
                    t % 10 == 1 ? std::optional<std::string>(item_id(t % s.items())) : std::nullopt,
                    t % 3 == 0 ? std::optional<std::string>("Call the supplier") : std::nullopt, kStamp)
          .run();
      task.reset();
    }
  }
  {
    c.execute("INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) "
              "VALUES ('calendar', 'Default', '[true,true,true,true,true,false,false]', 1, ?1, ?1)",
              kStamp);
    // One day off on the 15th of each month of 2025. The zero is added up to e = 8 ("2025-09-15");
    // e = 9 already has two digits ("2025-10-15").
    for (int e = 0; e < 12; ++e)
      c.execute("INSERT INTO calendar_exceptions (id, calendar_id, date, working, label, created_at, updated_at) "
                "VALUES (?1, 'calendar', ?2, 0, 'Holiday', ?3, ?3)",
                "exception-" + std::to_string(e), "2025-" + std::string(e < 9 ? "0" : "") + std::to_string(e + 1) + "-15",
                kStamp);
    c.execute("INSERT INTO schedule_baselines (id, name, captured_at, is_active, created_at, updated_at) "
              "VALUES ('baseline', 'Baseline', ?1, 1, ?1, ?1)",
              kStamp);
    auto item = c.prepare(
        "INSERT INTO schedule_items (id, kind, name, position, duration_days, planned_start, created_at, updated_at) "
        "VALUES (?1, 'activity', ?2, ?3, ?4, ?5, ?6, ?6)");
    auto bar = c.prepare(
        "INSERT INTO schedule_baseline_bars (baseline_id, item_id, bl_start, bl_finish, bl_duration_days) "
        "VALUES ('baseline', ?1, '2025-01-06', '2025-01-10', ?2)");
    for (int i = 0; i < s.items(); ++i) {
      // Durations cycle through 1 to 9 days, and the baseline bar repeats the same number. Only
      // every fiftieth item has a planned start.
      item.bind_all(item_id(i), "Item " + std::to_string(i), double(i + 1), 1 + i % 9,
                    i % 50 == 0 ? std::optional<std::string>("2025-01-06") : std::nullopt, kStamp)
          .run();
      item.reset();
      bar.bind_all(item_id(i), int64_t(1 + i % 9)).run();
      bar.reset();
    }
    auto dep = c.prepare(
        "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'FS', 0, ?4, ?4)");
    for (int l = 0; l < s.links(); ++l) {
      // Forward links only (a lower number leads a higher one): no loops.
      const int succ = 1 + int((int64_t(l) * 7919) % (s.items() - 1));
      // succ runs from 1 to items - 1, so item-0 has no predecessor, and pred lies 1 to 40 places
      // before it, clamped at 0. At factor 1, link 1 gives 7919 % 4999 = 2920, so succ is 2921 and
      // pred 2919. The 64-bit product above keeps large scales from overflowing.
      const int pred = std::max(0, succ - 1 - (l % 40));
      dep.bind_all("dep-" + std::to_string(l), item_id(pred), item_id(succ), kStamp).run();
      dep.reset();
    }
  }
  {
    c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('board', 'Board', ?1, ?1)", kStamp);
    c.execute("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
              "VALUES ('board-layer', 'board', 'Layer', 0, 1, ?1, ?1)",
              kStamp);
    auto item = c.prepare(
        "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, parent_id, layer_id, created_at, "
        "updated_at) VALUES (?1, 'board', ?2, ?3, ?4, ?5, ?6, ?7, 'board-layer', ?8, ?8)");
    // Counts on through frames and children alike, so no two of these items share a z_index and
    // each frame lies below its own children.
    int z = 0;
    for (int f = 0; f < s.frames(); ++f) {
      const std::string frame = "frame-" + std::to_string(f);
      // Lays frames out in rows of 37. Frame 40 is in column 3 of row 1, at x = 660, y = 170; f /
      // 37 must stay an integer division to give the row.
      item.bind_all(frame, "frame", double(f % 37) * 220, double(f / 37) * 170, int64_t(z++), "{}",
                    std::optional<std::string>(), kStamp)
          .run();
      item.reset();
      for (int k = 1; k <= kFrameChildren; ++k) {
        item.bind_all(frame + "-" + std::to_string(k), k % 2 ? "text" : "image", double(k * 20), double(k * 10),
                      int64_t(z++), R"({"content":"Fliser 60×60, matt"})", frame, kStamp)
            .run();
        item.reset();
      }
    }
  }
  {
    c.execute("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('case', 'Case', ?1, ?1)",
              kStamp);
    c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) "
              "VALUES ('slot', 'case', 'Plans', ?1, ?1)",
              kStamp);
    c.execute("INSERT INTO byggesak_slot_attachments (id, slot_id, kind, ordinal, is_current, created_at, "
              "updated_at) VALUES ('drawing', 'slot', 'blob', 1, 1, ?1, ?1)",
              kStamp);
    // ?1 serves as both id and name, and only layer 0 is the default.
    for (int l = 0; l < 10; ++l)
      c.execute("INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, is_default, "
                "created_at, updated_at) VALUES (?1, 'drawing', ?1, ?2, 1, ?3, ?4, ?4)",
                "overlay-layer-" + std::to_string(l), double(l), l == 0, kStamp);
    auto element = c.prepare(
        "INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, "
        "z_index, data, layer_id, created_at, updated_at) "
        "VALUES (?1, 'drawing', ?2, ?3, 0.25, 0.5, 0.1, 0.05, ?4, ?5, ?6, ?7, ?7)");
    static constexpr const char* kTypes[] = {"text", "note", "shape", "stamp", "image", "path"};
    for (int e = 0; e < s.overlay_elements(); ++e) {
      // e / 20 is the element's rank on its page, so z_index starts at 0 on each of the 20 pages.
      // Element 45 is a "stamp" on page 5 with z_index 2, in layer 5. Since 10 divides 20, all
      // elements of a page share one layer.
      element.bind_all("element-" + std::to_string(e), int64_t(e % 20), kTypes[e % 6], int64_t(e / 20),
                       R"({"text":"Bærende vegg, se detalj 4","fontSize":12})",
                       "overlay-layer-" + std::to_string(e % 10), kStamp)
          .run();
      element.reset();
    }
    auto event = c.prepare(
        "INSERT INTO events (ts, user_id, table_name, row_id, op, field, new_value, source) "
        "VALUES (?1, 'solo', 'products', ?2, 'update', 'name', ?3, 'manual')");
    // Ten log rows per product, spread over the whole log: product-7 has rows 7, 10007 and so on
    // at factor 1. They only enter the log; the products keep their names.
    for (int e = 0; e < s.events(); ++e) {
      event.bind_all(kStamp, product_id(e % s.products()), "Name " + std::to_string(e)).run();
      event.reset();
    }
  }
  tx.commit();
  // SQLite lists violations here even though enforcement is off, and the count covers the seeded
  // rows as well as the new ones.
  if (c.query_int("SELECT COUNT(*) FROM pragma_foreign_key_check") != 0)
    throw std::runtime_error("the generated project breaks a foreign key");
}

// The generated project of this scale, made when it is not there yet.
inline std::string cached_project(const Scale& s) {
  const fs::path dir = build_dir() / "bench-projects";
  fs::create_directories(dir);
  const fs::path path = dir / ("project-" + s.label() + "-g" + std::to_string(kGeneratorVersion) + ".mosk");
  // Being there is proof enough that the file is whole, because it gets this name only by the
  // rename below.
  if (fs::exists(path)) return path.string();
  // The process id keeps two benchmarks started together from writing into one file. It lies in
  // the same folder, so the rename stays within one file system.
  const fs::path partial = path.string() + ".partial-" + std::to_string(::getpid());
  const auto t0 = std::chrono::steady_clock::now();
  std::fprintf(stderr, "generating the %s project into %s\n", s.label().c_str(), path.c_str());
  try {
    generate(partial.string(), s);
  } catch (...) {
    // The overload with an error code does not throw, so a failed removal cannot hide the error
    // that is passed on.
    std::error_code ec;
    fs::remove(partial, ec);
    throw;
  }
  fs::rename(partial, path);
  std::fprintf(stderr, "  %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return path.string();
}

// A working copy of the cached project at `to`, its due dates moved by the
// days passed since it was generated (the program's "today" is the real one).
inline void copy_project(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  Connection c = Connection::open(to);
  const std::string made = c.query_text("SELECT value FROM meta WHERE key = 'bench_generated_on'");
  // 2440587.5 is the Julian day of 1970-01-01 at midnight, so the query gives the same day count
  // as utc_day_number(): '2024-01-01' is 2460310.5 - 2440587.5 = 19723. Copied three days after
  // generation, shift is 3.
  const int64_t shift = utc_day_number() - c.query_int("SELECT CAST(julianday(?1) - 2440587.5 AS INTEGER)", made);
  // Only the copy is changed; the cached file keeps its dates and its day, so each later copy
  // works out its shift afresh. Tasks without a due date stay without one.
  if (shift != 0)
    c.execute("UPDATE tasks SET due_date = date(due_date, ?1 || ' days') WHERE due_date IS NOT NULL",
              std::to_string(shift));
}

}  // namespace bench_generated
