// The catalogue in-process, each beside raw SQLite doing the same work:
//   library_catalog_list over 10,000 masters × 5 alternatives, 100,000
//     prices and 50,000 usage rows vs the four grouped SELECTs it stands on,
//     every column read, nothing parsed or assembled;
//   catalog_reuse_product of a 20-alternative master with a picture each vs
//     the raw inserts of the same rows (product, alternatives, gallery) in
//     one transaction.
// The ratio of a pair is ours over the raw one's time (wall time: the
// commands run on the dispatcher's workers).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "catalog_library.h"

namespace {

using namespace mosk;
using bench_catalog::Library;

Library& library_fixture() {
  static Library l;
  return l;
}

void BM_CatalogList_Command(benchmark::State& state) {
  auto& l = library_fixture();
  l.h.call("library_catalog_list");  // warm: the library's pages in its cache, as for the raw side
  size_t products = 0;
  for (auto _ : state) {
    mosk::testing::Answer a = l.h.call("library_catalog_list");
    if (!a.ok) throw std::runtime_error("library_catalog_list: " + a.value.dump());
    products = a.value["products"].size();
  }
  state.counters["masters"] = static_cast<double>(products);
}
BENCHMARK(BM_CatalogList_Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CatalogList_RawSql(benchmark::State& state) {
  auto& l = library_fixture();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = l.raw([&](db::Connection& c) {
      int64_t n = 0;
      auto read_all = [&](const char* sql, bool bind_project) {
        auto st = c.prepare(sql);
        if (bind_project) st.bind(1, l.project_id);
        const int columns = st.column_count();
        while (st.step()) {
          for (int i = 0; i < columns; ++i) benchmark::DoNotOptimize(sqlite3_column_text(st.raw(), i));
          ++n;
        }
      };
      read_all("SELECT id, name, category, image_hash FROM filed_assets"
               " WHERE kind = 'product' AND dismissed_at IS NULL ORDER BY name COLLATE NOCASE",
               false);
      read_all("SELECT lpa.product_asset_id, lpa.position, lpa.rowid, fa.id, fa.name, fa.data, fa.image_hash"
               " FROM library_product_alt lpa JOIN filed_assets fa ON fa.id = lpa.alt_asset_id"
               " AND fa.dismissed_at IS NULL",
               false);
      read_all("SELECT asset_id, project_id IS NOT NULL, value, effective_date, created_at FROM asset_prices"
               " WHERE project_id IS NULL OR project_id = ?1",
               true);
      read_all("SELECT asset_id, project_id, project_name, room_label FROM asset_usage", false);
      return n;
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CatalogList_RawSql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ReuseProduct_Command(benchmark::State& state) {
  auto& l = library_fixture();
  for (auto _ : state) {
    mosk::testing::Answer a = l.h.call("catalog_reuse_product", {{"masterAssetId", bench_catalog::kReuseMaster}});
    if (!a.ok) throw std::runtime_error("catalog_reuse_product: " + a.value.dump());
  }
}
BENCHMARK(BM_ReuseProduct_Command)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReuseProduct_RawInserts(benchmark::State& state) {
  auto& l = library_fixture();
  // The pictures as the library holds them, read once.
  std::vector<std::pair<std::string, std::string>> pictures = l.raw([](db::Connection& c) {
    std::vector<std::pair<std::string, std::string>> out;
    auto st = c.prepare(
        "SELECT i.hash, i.bytes FROM library_product_alt lpa JOIN filed_assets fa ON fa.id = lpa.alt_asset_id"
        " JOIN images i ON i.hash = fa.image_hash WHERE lpa.product_asset_id = ?1 ORDER BY lpa.position");
    st.bind(1, bench_catalog::kReuseMaster);
    while (st.step()) {
      auto blob = st.get_blob(1);
      out.emplace_back(st.get_text(0), std::string(blob.begin(), blob.end()));
    }
    return out;
  });
  static int round = 0;  // across the runs the library makes of this function
  for (auto _ : state) {
    ++round;
    state::with_conn(l.h.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      const std::string product = "raw_p" + std::to_string(round);
      c.execute("INSERT INTO products (id, name, position, library_asset_id, created_at, updated_at)"
                " VALUES (?1, 'Reused', ?2, ?3, 't', 't')",
                product, 1e6 + round, bench_catalog::kReuseMaster);
      for (size_t a = 0; a < pictures.size(); ++a) {
        const std::string alt = product + "_a" + std::to_string(a);
        c.execute(
            "INSERT INTO alternatives (id, product_id, name, manufacturer, model, unit_price, currency, qty, unit,"
            " source_url, library_asset_id, position, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, 'Maker', 'M1', 1250.5, 'NOK', 2.0, 'pcs', 'https://shop.example/item', ?4, ?5,"
            " 't', 't')",
            alt, product, "Reused " + std::to_string(a), bench_catalog::reuse_alt_id(a),
            static_cast<int64_t>(a));
        auto img = c.prepare(
            "INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) VALUES (?1, 'image/png', ?2,"
            " 1, 1, 't')");
        img.bind(1, pictures[a].first).bind_blob(2, pictures[a].second);
        img.run();
        c.execute("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 't')", alt,
                  pictures[a].first);
      }
      tx.commit();
    });
  }
}
BENCHMARK(BM_ReuseProduct_RawInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
