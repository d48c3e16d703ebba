// Overlay element commands on a large project: 100,000 elements, of which
// one attachment holds 5,000 on 20 pages and 10 layers (the rest spread over
// 95 further attachments, 1 in 20 deleted, every kind present).
// - byggesak_overlay_elements_list of the big attachment, beside the raw
//   select of its live rows through the partial index: the listing's
//   backfill also reaches deleted rows, so no live-only index serves it and
//   it scans the table;
// - byggesak_overlay_elements_list_shapes (a scan of the whole table);
// - byggesak_overlay_element_create, 1,000 per repetition.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "db/sqlite.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

// Indexed by `i % 6` both when seeding and in the create benchmark, so the six kinds take turns.
constexpr const char* kTypes[] = {"text", "note", "shape", "stamp", "image", "path"};

// Each benchmark function builds its own instance ahead of its timed loop, so the seeding is not
// measured and a repetition of the create benchmark does not add to the instance used by the one
// before.
class OverlayBench : public mosk::testing::Harness {
 public:
  OverlayBench() {
    open_seeded("bench.mosk");
    state::with_conn(states().app, [&](db::Connection& c) {
      // One transaction around the whole seeding, so the 100,000 element inserts share a single
      // commit.
      db::Transaction tx(c);
      c.execute("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('case', 'Case', 't', 't')");
      c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) "
                "VALUES ('slot', 'case', 'Plans', 't', 't')");
      auto attachment = c.prepare(
          "INSERT INTO byggesak_slot_attachments (id, slot_id, kind, ordinal, is_current, created_at, updated_at) "
          "VALUES (?1, 'slot', 'blob', ?2, ?3, 't', 't')");
      auto layer = c.prepare(
          "INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, is_default, "
          "created_at, updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, 't', 't')");
      auto element = c.prepare(
          "INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, z_index, "
          "data, layer_id, created_at, updated_at, deleted_at) "
          "VALUES (?1, ?2, ?3, ?4, 0.25, 0.5, 0.1, 0.05, ?5, ?6, ?7, 't', 't', ?8)");
      // Runs on across attachments, unlike `i`, which keeps the ids unique: `el-0` to `el-4999`
      // belong to `big`, and `att-1` starts at `el-5000`.
      int n = 0;
      for (int a = 0; a < 96; ++a) {
        const std::string att = a == 0 ? "big" : "att-" + std::to_string(a);
        attachment.bind_all(att, int64_t(a + 1), a == 0).run();
        attachment.reset();
        // The id doubles as the name through ?1. Layer 0 is the default one and layer 9 the one
        // that does not print.
        for (int l = 0; l < 10; ++l) {
          layer.bind_all(att + "-layer-" + std::to_string(l), att, double(l), l != 9, l == 0).run();
          layer.reset();
        }
        // 5,000 + 95 x 1,000 = 100,000 elements.
        const int count = a == 0 ? 5000 : 1000;
        for (int i = 0; i < count; ++i, ++n) {
          // `big` has no deleted rows, which is why the listings can expect exactly 5,000.
          // Elsewhere 50 of 1,000 are deleted, and as the page is also `i % 20`, they are exactly
          // the rows of page 19.
          const bool deleted = a != 0 && i % 20 == 19;
          // For `i` = 47 this gives page 7, type "path" (47 % 6 = 5), z-index 2 and layer 7. In
          // `big`, each of the 20 pages gets 250 elements with z-indexes 0 to 249.
          element.bind_all("el-" + std::to_string(n), att, int64_t(i % 20), kTypes[i % 6], int64_t(i / 20),
                           R"({"text":"Bærende vegg, se detalj 4","fontSize":12})",
                           att + "-layer-" + std::to_string(i % 10),
                           deleted ? std::optional<std::string>("d") : std::nullopt);
          element.run();
          // SQLite refuses new bindings on a statement that has been stepped and not reset.
          element.reset();
        }
      }
      tx.commit();
    });
  }

  // Throws when the command answers with an error, so a failed call ends the run instead of being
  // timed as a quick success.
  Json run(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return std::move(a.value);
  }
};

void BM_ElementsList(benchmark::State& state) {
  OverlayBench b;
  size_t listed = 0;
  for (auto _ : state) listed = b.run("byggesak_overlay_elements_list", {{"attachmentId", "big"}}).size();
  // Checked once after the loop, on the last listing, so the check stays out of the timing.
  if (listed != 5000) state.SkipWithError("expected 5,000 elements");
}
BENCHMARK(BM_ElementsList)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

// The same rows read straight through the partial index, without the
// command path, the backfill or JSON.
void BM_RawIndexedSelect(benchmark::State& state) {
  OverlayBench b;
  size_t listed = 0;
  for (auto _ : state) {
    listed = state::with_conn(b.states().app, [&](db::Connection& c) {
      // Prepared anew in each iteration, so the time includes compiling the SQL as well as reading
      // the rows.
      auto st = c.prepare(
          "SELECT id, attachment_id, page_index, type, x, y, width, height, z_index, rotation, data, created_at, "
          "updated_at, layer_id FROM byggesak_overlay_elements WHERE attachment_id = ?1 AND deleted_at IS NULL "
          "ORDER BY page_index ASC, z_index ASC, created_at ASC");
      st.bind_all("big");
      size_t rows = 0;
      while (st.step()) {
        // Column 10 is `data`, the JSON text. Fetching it makes every row hand over its largest
        // value, and the guard keeps the compiler from dropping the read.
        benchmark::DoNotOptimize(st.get_text(10));
        ++rows;
      }
      return rows;
    });
  }
  if (listed != 5000) state.SkipWithError("expected 5,000 elements");
}
BENCHMARK(BM_RawIndexedSelect)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

void BM_ListShapes(benchmark::State& state) {
  OverlayBench b;
  size_t listed = 0;
  for (auto _ : state) listed = b.run("byggesak_overlay_elements_list_shapes", Json::object()).size();
  // Reported, not checked. Seeding makes 16,698 rows of type "shape" (833 in `big`, 167 in each
  // other attachment), all live, since `i % 6 == 2` needs an even `i` and deletion an odd one.
  state.counters["shapes"] = double(listed);
}
BENCHMARK(BM_ListShapes)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly();

void BM_ElementCreate(benchmark::State& state) {
  OverlayBench b;
  // Moves the new elements through the 20 pages and six kinds. Nothing is removed between
  // iterations, so `big` grows while the loop runs.
  int64_t i = 0;
  for (auto _ : state) {
    b.run("byggesak_overlay_element_create",
          {{"attachmentId", "big"}, {"pageIndex", i % 20}, {"elementType", kTypes[i % 6]}, {"x", 0.1}, {"y", 0.2},
           {"width", 0.3}, {"height", 0.4}, {"data", R"({"text":"Ny merknad"})"}});
    ++i;
  }
}
BENCHMARK(BM_ElementCreate)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
