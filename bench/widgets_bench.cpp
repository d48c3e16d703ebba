// The project-scope schedule widget over a large project: 10,000 live
// products in 50 rooms, each room mapped by the presentation to a scheme
// that holds its products with a chosen alternative; 3 alternatives per
// product with 2 images each, and 20,000 live pins on the active version
// (2 per product, so every demand of "each" counts them).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "db/sqlite.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

class ScheduleBench : public mosk::testing::Harness {
 public:
  // Seeds everything in one transaction. Rooms, schemes and presentation rooms come first, because
  // the product loop refers to them by names built from the same numbers.
  ScheduleBench() {
    open_seeded("bench.mosk");
    state::with_conn(states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      // The pins must carry this version id to count as pins of the active version.
      const std::string version = c.query_text("SELECT value FROM meta WHERE key = 'active_version_id'");
      c.execute("INSERT INTO presentations (id, name, position, created_at, updated_at) VALUES ('pres', 'P', 9, 't', 't')");
      c.execute("INSERT INTO drawings (id, name, created_at, updated_at) VALUES ('plan', 'Plan', 't', 't')");
      // Two one-byte images serve all 60,000 alternative_images rows, so the project is large in
      // rows but not in image data.
      for (const char* h : {"img-a", "img-b"})
        c.execute("INSERT INTO images (hash, mime, bytes, width, height, created_at) VALUES (?1, 'image/png', x'00', 1, 1, 't')",
                  h);
      for (int r = 0; r < 50; ++r) {
        const std::string room = "Room " + std::to_string(r), scheme = "scheme-" + std::to_string(r);
        c.execute("INSERT INTO schemes (id, name, room, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 't', 't')",
                  scheme, room, room, double(r));
        c.execute("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
                  "VALUES (?1, 'pres', ?2, ?3, 't', 't')",
                  "map-" + std::to_string(r), room, scheme);
      }
      // The five statements are prepared once and reused for 10,000 products, 30,000 alternatives,
      // 60,000 image rows, 10,000 scheme links and 20,000 pins.
      auto product = c.prepare(
          "INSERT INTO products (id, name, room, position, demand_qty, demand_unit, waste_factor_pct, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 10, 't', 't')");
      auto alt = c.prepare(
          "INSERT INTO alternatives (id, product_id, name, unit_price, qty, coverage_per_unit, coverage_unit, position, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, 40.5, 1, ?4, ?5, ?6, 't', 't')");
      auto image = c.prepare(
          "INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, ?3, 't')");
      auto link = c.prepare(
          "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, 't', 't')");
      auto pin = c.prepare(
          "INSERT INTO plan_pins (id, version_id, drawing_id, product_id, geometry, count, created_at, updated_at) "
          "VALUES (?1, ?2, 'plan', ?3, '{}', 1, 't', 't')");
      // Resets after running, so the statement can be bound again for the next row.
      auto run = [](db::Statement& st) {
        st.run();
        st.reset();
      };
      for (int p = 0; p < 10000; ++p) {
        const std::string id = "product-" + std::to_string(p);
        // True for 3,334 products. The same flag sets the demand here and the coverage of the
        // alternatives below, so an area demand in m2 always meets a coverage in m2, and the other
        // products have neither.
        const bool area = p % 3 == 0;  // a third by area with a coverage, the rest counted from pins
        product.bind_all(id, "Product " + std::to_string(p), "Room " + std::to_string(p % 50), double(p),
                         area ? std::optional<double>(12.5) : std::nullopt,
                         area ? std::optional<std::string>("m2") : std::nullopt);
        run(product);
        for (int a = 0; a < 3; ++a) {
          const std::string alt_id = id + "-alt-" + std::to_string(a);
          alt.bind_all(alt_id, id, "Alt " + std::to_string(a), area ? std::optional<double>(1.44) : std::nullopt,
                       area ? std::optional<std::string>("m2") : std::nullopt, double(a));
          run(alt);
          for (int i = 0; i < 2; ++i) {
            // Each alternative gets both images, img-a at position 0 and img-b at position 1.
            image.bind_all(alt_id, i ? "img-b" : "img-a", int64_t(i));
            run(image);
          }
        }
        // The scheme number uses the same p % 50 as the room, and the two must stay in step:
        // product-57 is in Room 7 and is linked to scheme-7, which Room 7 is mapped to. The chosen
        // alternative is the middle one of three.
        link.bind_all("scheme-" + std::to_string(p % 50), id, id + "-alt-1", double(p));
        run(link);
        for (int k = 0; k < 2; ++k) {
          pin.bind_all(id + "-pin-" + std::to_string(k), version, id);
          run(pin);
        }
      }
      tx.commit();
    });
  }

  // Throws when the command is refused, so an error answer is never measured as a snapshot.
  Json run(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return std::move(a.value);
  }
};

void BM_ProjectScheduleSnapshot(benchmark::State& state) {
  ScheduleBench b;
  size_t rows = 0;
  for (auto _ : state) rows = b.run("widget_snapshot_schedule", {{"scopeRef", "pres"}, {"scope", "project"}})["snapshotData"].size();
  // Checked after the loop, so it costs no measured time. One row per product is expected, and any
  // other count marks the run as failed, since a time for a partial schedule would mean nothing.
  if (rows != 10000) state.SkipWithError("expected 10,000 rows");
}
// Each repetition calls the function again and so builds its own project, outside the timed loop.
// Five repetitions of five iterations are reported as aggregates only.
BENCHMARK(BM_ProjectScheduleSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
