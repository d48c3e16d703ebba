// The product commands end to end on a generated project: 10,000 products in
// 40 rooms, each room with 3 schemes (the first mapped in the active
// presentation), every product linked to its room's 3 schemes with a chosen
// alternative in each, 3 alternatives per product. Each command beside the
// raw SQL that reads or writes the same rows (the ratio is command ÷ raw):
//  - products_list (the 10,000 visible products) and matrix_rows (30,000 lines);
//  - 1,000 products_create in the rooms, one batch per repetition;
//  - products_update_field room, back and forth between two rooms;
//  - products_duplicate of a product with 20 alternatives.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "products/matrix.h"
#include "products/store.h"
#include "product_project.h"
#include "util/ids.h"

namespace {

using namespace bench_project;

// The size is checked once before the timed loop. All 10,000 products are linked to the mapped
// scheme of their room, so a shorter list would mean that the timing covers fewer rows than the
// raw SQL is meant to match.
void BM_ProductsList(benchmark::State& state) {
  Project p;
  if (must(p.h, "products_list", Json::object()).size() != kProducts) throw std::runtime_error("not all visible");
  for (auto _ : state) benchmark::DoNotOptimize(must(p.h, "products_list", Json::object()));
}
BENCHMARK(BM_ProductsList)->Unit(benchmark::kMillisecond);

// Takes the statement text from the products code and not from a copy here, so the raw side
// follows when that query changes. It steps through the rows and builds no JSON.
void BM_ProductsListRawSql(benchmark::State& state) {
  Project p;
  for (auto _ : state)
    p.on_db([&](db::Connection& c) { benchmark::DoNotOptimize(read_all(c, products::list_visible_sql())); });
}
BENCHMARK(BM_ProductsListRawSql)->Unit(benchmark::kMillisecond);

void BM_MatrixRows(benchmark::State& state) {
  Project p;
  // One line per scheme link: 10,000 products in 3 schemes each give 30,000 lines.
  if (must(p.h, "matrix_rows", Json::object()).size() != kProducts * kSchemesPerRoom)
    throw std::runtime_error("matrix lines");
  for (auto _ : state) benchmark::DoNotOptimize(must(p.h, "matrix_rows", Json::object()));
}
BENCHMARK(BM_MatrixRows)->Unit(benchmark::kMillisecond);

void BM_MatrixRowsRawSql(benchmark::State& state) {
  Project p;
  for (auto _ : state)
    p.on_db([&](db::Connection& c) { benchmark::DoNotOptimize(read_all(c, products::matrix::matrix_sql())); });
}
BENCHMARK(BM_MatrixRowsRawSql)->Unit(benchmark::kMillisecond);

// n runs on from one iteration to the next, so the names go from "New 0" to "New 2999" without a
// repeat and the rooms are filled in turn, New 41 going to Room 1.
void BM_Create1000(benchmark::State& state) {
  Project p;
  int n = 0;
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i, ++n)
      must(p.h, "products_create", {{"name", "New " + std::to_string(n)}, {"room", room_name(n % kRooms)}});
}
// The count is fixed because each iteration leaves 1,000 more products behind. Three iterations
// add 3,000 to the first 10,000; a count chosen by the library could let the project grow much
// further and shift the result.
BENCHMARK(BM_Create1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rows one creation writes: the product, its link, the change-log row
// and the project's stamp, each in its own transaction.
void BM_Create1000RawSql(benchmark::State& state) {
  Project p;
  int n = 0;
  for (auto _ : state)
    p.on_db([&](db::Connection& c) {
      for (int i = 0; i < 1000; ++i, ++n) {
        // Inside the inner loop on purpose: an iteration makes 1,000 commits. One transaction
        // around the loop would save nearly all of the commit cost and no longer compare with
        // single creations.
        db::Transaction tx(c);
        const std::string id = new_uuid();
        const int r = n % kRooms;
        c.execute(
            "INSERT INTO products (id, ref_code, name, room, space_id, position, created_at, updated_at, "
            "updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, 'solo')",
            id, "N" + std::to_string(n), "New " + std::to_string(n), room_name(r), "space-" + std::to_string(r),
            double(n), kStamp);
        // The link goes to scheme 0 of the room, the mapped one, and leaves the chosen alternative
        // empty, as the new product has none.
        c.execute(
            "INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?4)",
            "scheme-" + std::to_string(r) + "-0", id, double(n), kStamp);
        c.execute("INSERT INTO events (ts, table_name, row_id, op) VALUES (?1, 'products', ?2, 'insert')", kStamp, id);
        c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", kStamp);
        tx.commit();
      }
    });
}
BENCHMARK(BM_Create1000RawSql)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateFieldRoom(benchmark::State& state) {
  Project p;
  // product-0 starts in Room 0, so the first iteration moves it to Room 1 and the next one back.
  // Without the flip, later iterations would write the room it already has.
  bool forth = true;
  for (auto _ : state) {
    must(p.h, "products_update_field",
         {{"id", "product-0"}, {"field", "room"}, {"value", forth ? room_name(1) : room_name(0)}});
    forth = !forth;
  }
}
BENCHMARK(BM_UpdateFieldRoom)->Unit(benchmark::kMicrosecond);

// The rows a room change writes: the room and space, the link moved with
// its choice, the change-log row and the stamp.
void BM_UpdateFieldRoomRawSql(benchmark::State& state) {
  Project p;
  bool forth = true;
  for (auto _ : state) {
    p.on_db([&](db::Connection& c) {
      // This side has a project of its own and starts from Room 0 as well, so its first move is
      // also from 0 to 1.
      const int to = forth ? 1 : 0, from = forth ? 0 : 1;
      db::Transaction tx(c);
      c.execute("UPDATE products SET room = ?1, space_id = ?2, updated_at = ?3 WHERE id = 'product-0'", room_name(to),
                "space-" + std::to_string(to), kStamp);
      // Takes away the link in the mapped scheme of the room being left. The product's links in
      // that room's other two schemes stay.
      c.execute("DELETE FROM scheme_products WHERE product_id = 'product-0' AND scheme_id = ?1",
                "scheme-" + std::to_string(from) + "-0");
      // The position 1e6 lies behind the generated links, which end at 10,000, so the moved
      // product comes last in its new scheme.
      c.execute(
          "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
          "VALUES (?1, 'product-0', 'product-0-alt-0', 1e6, ?2, ?2)",
          "scheme-" + std::to_string(to) + "-0", kStamp);
      c.execute(
          "INSERT INTO events (ts, table_name, row_id, op, field, old_value, new_value) "
          "VALUES (?1, 'products', 'product-0', 'update', 'room', 'a', 'b')",
          kStamp);
      c.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", kStamp);
      tx.commit();
    });
    forth = !forth;
  }
}
BENCHMARK(BM_UpdateFieldRoomRawSql)->Unit(benchmark::kMicrosecond);

// count is the total wanted, not the number to add. With 20 the loop runs from 3 to 19 and adds 17
// rows at positions 4 to 20, after the three generated ones; with 3 or less it adds nothing.
void add_alternatives(Project& p, int count) {
  p.on_db([&](db::Connection& c) {
    for (int a = kAltsPerProduct; a < count; ++a)
      c.execute(
          "INSERT INTO alternatives (id, product_id, name, unit_price, position, created_at, updated_at) "
          "VALUES (?1, 'product-0', 'Alt', 10, ?2, ?3, ?3)",
          "product-0-alt-" + std::to_string(a), double(a + 1), kStamp);
  });
}

// The source is product-0 in each iteration and the copies get rows of their own, so the work of
// one duplication stays at 20 alternatives while the table grows.
void BM_Duplicate20Alternatives(benchmark::State& state) {
  Project p;
  add_alternatives(p, 20);
  for (auto _ : state) benchmark::DoNotOptimize(must(p.h, "products_duplicate", {{"id", "product-0"}}));
}
BENCHMARK(BM_Duplicate20Alternatives)->Unit(benchmark::kMicrosecond);

// The same rows copied with fixed column lists.
void BM_Duplicate20AlternativesRawSql(benchmark::State& state) {
  Project p;
  add_alternatives(p, 20);
  for (auto _ : state)
    p.on_db([&](db::Connection& c) {
      db::Transaction tx(c);
      const std::string copy = new_uuid();
      // Half a step puts the copy right behind its source: product-0 is at position 1 and
      // product-1 at 2, so the copy gets 1.5.
      c.execute(
          "INSERT INTO products (id, ref_code, name, room, space_id, position, demand_qty, demand_unit, "
          "created_at, updated_at) SELECT ?1, 'X', name, room, space_id, position + 0.5, demand_qty, demand_unit, "
          "?2, ?2 FROM products WHERE id = 'product-0'",
          copy, kStamp);
      // The copied links still name the source's alternatives at this point; the loop below points
      // them at the copies before the commit.
      c.execute(
          "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
          "SELECT scheme_id, ?1, chosen_alt_id, position, ?2, ?2 FROM scheme_products WHERE product_id = 'product-0'",
          copy, kStamp);
      // The ids are collected first, because SQLite leaves it undefined whether a running SELECT
      // sees rows inserted into its own table meanwhile.
      auto alts = c.prepare("SELECT id FROM alternatives WHERE product_id = 'product-0' AND deleted_at IS NULL");
      std::vector<std::string> ids;
      while (alts.step()) ids.push_back(alts.get_text(0));
      alts.reset();
      for (const std::string& old_id : ids) {
        const std::string alt = new_uuid();
        c.execute(
            "INSERT INTO alternatives (id, product_id, name, unit_price, coverage_per_unit, coverage_unit, position, "
            "created_at, updated_at) SELECT ?1, ?2, name, unit_price, coverage_per_unit, coverage_unit, position, "
            "?3, ?3 FROM alternatives WHERE id = ?4",
            alt, copy, kStamp, old_id);
        // Limited to the copy, so the links of product-0 keep their choices. It changes one link
        // each for alternatives 0 to 2 and none for the other 17, which no scheme has chosen.
        c.execute("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE product_id = ?2 AND chosen_alt_id = ?3", alt,
                  copy, old_id);
      }
      c.execute("INSERT INTO events (ts, table_name, row_id, op) VALUES (?1, 'products', ?2, 'insert')", kStamp, copy);
      tx.commit();
    });
}
BENCHMARK(BM_Duplicate20AlternativesRawSql)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
