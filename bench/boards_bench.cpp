// Board commands on a large board: board_items_list (orphan repair, default
// layer backfill, the listing) and boards_duplicate (repair, copy, re-link) on
// a board of 5,000 live items: 500 frames with 4,000 children, 300 loose
// items and 200 orphans (children of deleted frames), on 10 layers. The
// orphans are put back before every iteration, so each one repairs them.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "db/sqlite.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;

// The ids carry the structure: reorphan works out an orphan's parent from the number in its id, so
// the naming in the constructor and the SQL there must change together.
class BoardBench : public mosk::testing::Harness {
 public:
  BoardBench() {
    open_seeded("bench.mosk");
    state::with_conn(states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('big', 'Big', 't', 't')");
      for (int l = 0; l < 10; ++l)
        c.execute("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) "
                  "VALUES (?1, 'big', ?1, ?2, ?3, 't', 't')",
                  "layer-" + std::to_string(l), static_cast<double>(l), l == 0);
      auto insert = c.prepare(
          "INSERT INTO board_items (id, board_id, type, x, y, z_index, data, parent_id, layer_id, deleted_at, "
          "created_at, updated_at) VALUES (?1, 'big', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 't', 't')");
      int n = 0;
      // Everything but type, parent and deletion follows from the running number n: item 1000
      // lands at x 3, y 222, z 1000 on layer-0. 997 and 389 are primes, so no two items here share
      // a place.
      auto add = [&](const std::string& id, const char* type, const std::optional<std::string>& parent,
                     const std::optional<std::string>& deleted) {
        insert.bind_all(id, type, double(n % 997), double(n % 389), int64_t(n), R"({"content":"some text here"})",
                        parent, "layer-" + std::to_string(n % 10), deleted);
        insert.run();
        insert.reset();
        ++n;
      };
      for (int f = 0; f < 500; ++f) {
        const std::string frame = "frame-" + std::to_string(f);
        add(frame, "frame", std::nullopt, std::nullopt);
        for (int k = 0; k < 8; ++k) add(frame + "-child-" + std::to_string(k), "text", frame, std::nullopt);
      }
      for (int i = 0; i < 300; ++i) add("loose-" + std::to_string(i), "shape", std::nullopt, std::nullopt);
      // These 20 deleted frames come on top of the 5,000 live items; only their children count
      // among them.
      for (int g = 0; g < 20; ++g) {
        const std::string gone = "gone-" + std::to_string(g);
        add(gone, "frame", std::nullopt, "d");
        // Numbered so that dividing by 10 gives the frame back: gone-3 owns orphan-30 to
        // orphan-39.
        for (int k = 0; k < 10; ++k) add("orphan-" + std::to_string(g * 10 + k), "image", gone, std::nullopt);
      }
      tx.commit();
    });
  }

  // The 200 orphans back under their deleted frames.
  void reorphan() {
    state::with_conn(states().app, [&](db::Connection& c) {
      // substr counts from 1, so position 8 is the first digit after "orphan-": orphan-137 gives
      // 137 / 10 = 13, hence gone-13. The brackets are needed because || binds tighter than / in
      // SQLite.
      c.exec("UPDATE board_items SET parent_id = 'gone-' || (CAST(substr(id, 8) AS INTEGER) / 10) "
             "WHERE id LIKE 'orphan-%'");
    });
  }

  Json run(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return std::move(a.value);
  }
};

void BM_BoardItemsList(benchmark::State& state) {
  // Each repetition calls the function again and so starts from a newly built board, outside the
  // timed loop.
  BoardBench b;
  size_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.reorphan();
    state.ResumeTiming();
    listed = b.run("board_items_list", {{"boardId", "big"}}).size();
  }
  // 500 frames, 4,000 children, 300 loose items and 200 repaired orphans. Another number means
  // that the listing dropped orphans or let deleted frames in.
  if (listed != 5000) state.SkipWithError("expected 5,000 items");
}
BENCHMARK(BM_BoardItemsList)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

void BM_BoardsDuplicate(benchmark::State& state) {
  BoardBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.reorphan();
    state.ResumeTiming();
    std::string copy = b.run("boards_duplicate", {{"id", "big"}, {"name", "Copy"}})["id"];
    // The copy is removed off the clock, so the tables do not grow from one round to the next.
    state.PauseTiming();
    state::with_conn(b.states().app, [&](db::Connection& c) {
      // Without the foreign keys: their checks would scan board_items per row.
      c.exec("PRAGMA foreign_keys = OFF");
      // SQLite ignores a change of foreign_keys inside a transaction, so this one opens after the
      // switch-off and commits before the switch-on.
      db::Transaction tx(c);
      // With the keys off no delete cascades, so items, layers and board are each removed by hand.
      c.execute("DELETE FROM board_items WHERE board_id = ?1", copy);
      c.execute("DELETE FROM board_layers WHERE board_id = ?1", copy);
      c.execute("DELETE FROM boards WHERE id = ?1", copy);
      tx.commit();
      c.exec("PRAGMA foreign_keys = ON");
    });
    // The timer must be running when a round ends, as the benchmark library stops it itself after
    // the last one.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoardsDuplicate)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
