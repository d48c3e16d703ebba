// Presentations and price approvals on a seeded project:
//  - resolving a presentation of 60 room mappings (30 floors and one room
//    on each, mapped to schemes of their own) over 300 spaces and 10,000
//    products, read as product records;
//  - storing a price approval of 10,000 lines (the summaries given).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "presentations/rooms.h"
#include "presentations/price_approvals/approvals.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;
using mosk::testing::Harness;

// One fixed stamp goes into each inserted row and into the approvals, so no clock is read and a
// repeated run writes the same values.
constexpr const char* kStamp = "2024-01-01T00:00:00+00:00";

// Builds 30 floors with 9 rooms each, 300 spaces in all, before the timed loop starts. The
// products go round these spaces, so 10,000 products put 34 in each of the first 100 spaces and 33
// in the other 200.
void BM_PresentationsResolve10000Products(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  state::with_conn(h.states().app, [&](db::Connection& c) {
    // One transaction spans the whole set-up; without it SQLite would commit each of the many
    // inserts by itself.
    db::Transaction tx(c);
    c.execute("INSERT INTO presentations (id, name, position, created_at, updated_at) VALUES ('p', 'Mix', 1, ?1, ?1)",
              kStamp);
    auto space = c.prepare(
        "INSERT INTO spaces (id, name, kind, parent_id, depth, path, position, created_at, updated_at) "
        "VALUES (?1, ?1, ?2, ?3, ?4, ?5, 1, ?6, ?6)");
    auto scheme =
        c.prepare("INSERT INTO schemes (id, name, position, created_at, updated_at) VALUES (?1, ?1, 1, ?2, ?2)");
    auto mapping = c.prepare(
        "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
        "VALUES (?1, 'p', ?1, ?1, ?2, ?2)");
    std::vector<std::string> spaces;
    for (int f = 0; f < 30; ++f) {
      // This id serves as the floor's name and path too, and later as the id of its scheme and of
      // its mapping.
      const std::string floor = "floor-" + std::to_string(f);
      space.bind_all(floor, "floor", std::nullopt, int64_t{0}, "/" + floor, kStamp);
      space.run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // run here is followed by a reset.
      space.reset();
      spaces.push_back(floor);
      for (int r = 0; r < 9; ++r) {
        const std::string room = floor + "-room-" + std::to_string(r);
        space.bind_all(room, "room", floor, int64_t{1}, "/" + floor + "/" + room, kStamp);
        space.run();
        space.reset();
        spaces.push_back(room);
      }
      // The floor and its first room are mapped, each to a scheme named after it.
      for (const std::string& mapped : {floor, floor + "-room-0"}) {
        // The scheme goes in before the mapping that names it. The mapping uses the one text for
        // its own id, its space and its scheme.
        scheme.bind_all(mapped, kStamp);
        scheme.run();
        scheme.reset();
        mapping.bind_all(mapped, kStamp);
        mapping.run();
        mapping.reset();
      }
    }
    auto product = c.prepare(
        "INSERT INTO products (id, name, space_id, position, created_at, updated_at) VALUES (?1, ?1, ?2, ?3, ?4, ?4)");
    auto link = c.prepare(
        "INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, 1, ?3, ?3)");
    for (int i = 0; i < 10000; ++i) {
      const std::string id = "product-" + std::to_string(i);
      // The spaces lie in the order floor, then its rooms: product-301 gets index 1, which is
      // floor-0-room-0.
      const std::string& where = spaces[i % spaces.size()];
      product.bind_all(id, where, double(i), kStamp);
      product.run();
      product.reset();
      // Linked to its floor's scheme, and room 0's products to that room's too.
      const std::string floor = where.substr(0, where.find("-room-"));
      // "floor-0-room-4" is cut to "floor-0"; a floor's own id has no "-room-", so find gives npos
      // and substr keeps it whole.
      link.bind_all(floor, id, kStamp);
      link.run();
      link.reset();
      if (where == floor + "-room-0") {
        link.bind_all(where, id, kStamp);
        link.run();
        link.reset();
      }
    }
    tx.commit();
  });
  size_t shown = 0;
  for (auto _ : state) {
    shown = 0;
    state::with_conn(h.states().app, [&](db::Connection& c) { shown = presentations::resolve(c, "p").size(); });
  }
  state.counters["products"] = double(shown);
}
BENCHMARK(BM_PresentationsResolve10000Products)->Unit(benchmark::kMillisecond);

void BM_PriceApprovalCreate10000Lines(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  std::vector<records::ProductSummary> summaries(10000);
  for (size_t i = 0; i < summaries.size(); ++i) {
    auto& s = summaries[i];
    s.product_id = "product-" + std::to_string(i);
    s.chosen_alt_id = "alt-" + std::to_string(i);
    s.chosen_currency = i % 10 ? "EUR" : "SEK";
    s.chosen_total = 10.0 + double(i % 97) / 100;
    s.chosen_vat_amount = 2.5;
    // Reads the total back from the summary, so it has to come after the assignment of
    // chosen_total.
    s.chosen_gross = *s.chosen_total + 2.5;
    s.chosen_vat_rate_pct = 25.0;
    s.chosen_markup_pct = 10.0;
  }
  for (auto _ : state) {
    state::with_conn(h.states().app, [&](db::Connection& c) {
      // The commit is part of the timed work, and each iteration stores its approval in the same
      // project as the ones before.
      db::Transaction tx(c);
      benchmark::DoNotOptimize(price_approvals::create_approval(c, summaries, "Ann", std::nullopt, kStamp));
      tx.commit();
    });
  }
}
BENCHMARK(BM_PriceApprovalCreate10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
