// The schema history on disk:
//  NewFile: a fresh project file brought from version 0 to the last version;
//  LargeV11: a version-11 file with 10,000 products (rooms, categories, linked
//    siblings), 30,000 alternatives and 50 schemes, migrated to the last
//    version;
//  FinalDdlOnly: the floor to compare with: the last version's tables,
//    indexes and triggers created from their stored DDL in one transaction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "db/sqlite.h"

namespace {

using namespace mosk;
namespace fs = std::filesystem;

// Measures bringing project files up to the last schema version, with the bare DDL as the floor.
// Every benchmark uses its own file name in a folder named after the process id, so runs side by
// side do not meet, and clears the old file with the clock stopped. The large case fills one
// version-11 template and copies it for each round. The number 84 is written out in both
// BM_LargeV11 and BM_FinalDdlOnly and has to follow the schema's last version.
fs::path scratch_dir() {
  fs::path dir = fs::temp_directory_path() / ("mosk_migrate_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// SQLite's side files go with the database, since a leftover journal or WAL could be taken for
// part of a new file of the same name. Missing files are no error. Connections to the file must be
// closed first.
void remove_file_set(const fs::path& p) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(p.string() + suffix);
}

// A new project file as the creating commands make it: tagged, at version 0.
db::Connection new_project(const fs::path& p) {
  auto c = db::open_conn(p.string());
  db::init_new_project_file(c, p.string());
  return c;
}

// The timed span covers opening, tagging, migrating and, as c leaves scope, closing.
void BM_NewFile(benchmark::State& state) {
  fs::path file = scratch_dir() / "new.mosk";
  for (auto _ : state) {
    state.PauseTiming();
    remove_file_set(file);
    state.ResumeTiming();
    auto c = new_project(file);
    db::migrations::migrate_to_current(c);
  }
  remove_file_set(file);
}

// Its INSERTs use the version-11 columns, so it runs right after migrate_to(c, 11).
void fill_v11(db::Connection& c) {
  std::mt19937_64 rng(11);
  // Yields 0 to n - 1; the callers' 10 and 12 must match the lengths of the two arrays below.
  auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  const char* rooms[] = {"Kitchen", "Bath", "Hall", "Living room", "Bedroom 1", "Bedroom 2", "Office", "Laundry",
                         "Terrace", "Garage", "WC", "Stairs"};
  const char* categories[] = {"flooring", "Tiles", "lighting", "taps and mixers", "Paint", "doors", "misc stuff",
                              "kitchen", "appliances", "Wallpaper"};
  const std::string now = "2024-05-01T10:00:00.000+00:00";
  // One transaction holds all 40,050 inserts; otherwise each would commit on its own.
  c.exec("BEGIN");
  for (int s = 0; s < 50; ++s) {
    c.execute("INSERT INTO schemes (id, name, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
              "scheme-" + std::to_string(s), "Scheme " + std::to_string(s + 1), s + 1.0, now);
  }
  for (int p = 0; p < 10'000; ++p) {
    const std::string n = std::to_string(p);
    const std::string id = "product-" + n;
    std::optional<std::string> link;
    // Every tenth product is linked, and p / 40 puts four in a group: 0, 10, 20 and 30 share
    // link-0, while 40 to 70 share link-1. Members of a group fall in different schemes, as their
    // numbers differ by less than 50.
    if (p % 10 == 0) link = "link-" + std::to_string(p / 40);
    c.execute(
        "INSERT INTO products (id, ref_code, name, category, room, position, scheme_id, link_id, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
        id, "R" + n, "Product " + n, categories[pick(10)], rooms[pick(12)], p + 1.0,
        "scheme-" + std::to_string(p % 50), link, now);
    // The first of the three alternatives is the chosen one, so each product has exactly one.
    for (int a = 0; a < 3; ++a) {
      c.execute(
          "INSERT INTO alternatives (id, product_id, name, manufacturer, unit_price, qty, is_chosen, position, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, 'Maker', ?4, 2, ?5, ?6, ?7, ?7)",
          id + "-alt-" + std::to_string(a), id, "Option " + std::to_string(a + 1), 10.0 + pick(1000), a == 0 ? 1 : 0,
          a + 1.0, now);
    }
  }
  c.exec("COMMIT");
}

void BM_LargeV11(benchmark::State& state) {
  fs::path dir = scratch_dir();
  fs::path tmpl = dir / "v11_template.mosk";
  fs::path file = dir / "v11.mosk";
  {
    remove_file_set(tmpl);
    auto c = new_project(tmpl);
    db::migrations::migrate_to(c, 11);
    fill_v11(c);
    // Only the main file is copied below, so everything still in the WAL must be moved into it
    // first.
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  for (auto _ : state) {
    state.PauseTiming();
    remove_file_set(file);
    fs::copy_file(tmpl, file);
    state.ResumeTiming();
    auto c = db::open_conn(file.string());
    db::migrations::check_file_and_migrate(c, file.string());
    state.PauseTiming();
    // Checked with the clock stopped: the last version was reached and no alternative was lost or
    // doubled.
    if (c.user_version() != 84 || c.query_int("SELECT COUNT(*) FROM alternatives") != 30'000) {
      state.SkipWithError("the migrated file is not what it should be");
    }
    // The clock restarts before c is destroyed, so closing the file counts here as in the other
    // benchmarks.
    state.ResumeTiming();
  }
  remove_file_set(file);
  remove_file_set(tmpl);
}

void BM_FinalDdlOnly(benchmark::State& state) {
  std::vector<std::string> ddl;
  {
    auto c = db::Connection::open(":memory:");
    c.exec("PRAGMA foreign_keys = 1");
    db::migrations::migrate_to_current(c);
    // Automatic indexes have no SQL, and names starting with sqlite_ are reserved, so neither can
    // be created by hand. Tables come first because indexes and triggers need them.
    auto st = c.prepare(
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
        "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid");
    while (st.step()) ddl.push_back(st.get_text(0));
  }
  fs::path file = scratch_dir() / "ddl.mosk";
  for (auto _ : state) {
    state.PauseTiming();
    remove_file_set(file);
    state.ResumeTiming();
    auto c = new_project(file);
    c.exec("BEGIN");
    for (const auto& sql : ddl) c.exec(sql);
    // Set inside the transaction, so the version and the schema are committed together.
    c.exec("PRAGMA user_version = 84");
    c.exec("COMMIT");
  }
  remove_file_set(file);
}

}  // namespace

BENCHMARK(BM_NewFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LargeV11)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FinalDdlOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
