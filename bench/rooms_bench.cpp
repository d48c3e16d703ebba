// Room and space commands over the full command path, on a seeded project:
//  - spaces_reparent of a 1,000-node subtree (depth up to 3 below its root)
//    among 4,000 other spaces, moved back and forth between two parents;
//  - room_rename of a room that 1,000 products (of 3,000) carry, with its
//    room space, room-order and room-code rows, renamed back and forth;
//  - the code of a new room named by 4 MB of letters, beside the SQL that
//    step runs with the code already known (a name's length should cost
//    what reading and writing it does, nothing more), and products_create
//    in such a room beside products_create in a room of a short name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

#include "db/sqlite.h"
#include "ratio_reporter.h"
#include "spaces/room_codes/ref_codes.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace {

using namespace mosk;
using mosk::testing::Harness;

constexpr const char* kStamp = "2024-01-01T00:00:00+00:00";

Json must(Harness& h, const std::string& name, Json args) {
  mosk::testing::Answer a = h.call(name, std::move(args));
  if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
  return a.value;
}

void BM_SpacesReparent1000NodeSubtree(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  const std::string left = must(h, "spaces_create", {{"name", "Left"}, {"kind", "building"}})["id"];
  const std::string right = must(h, "spaces_create", {{"name", "Right"}, {"kind", "building"}})["id"];
  const std::string root = must(h, "spaces_create", {{"name", "Wing"}, {"kind", "zone"}, {"parentId", left}})["id"];
  state::with_conn(h.states().app, [&](db::Connection& c) {
    db::Transaction tx(c);
    auto insert = c.prepare(
        "INSERT INTO spaces (id, name, kind, parent_id, depth, path, position, created_at, updated_at) "
        "VALUES (?1, ?1, 'room', ?2, ?3, ?4, ?5, ?6, ?6)");
    const std::string root_path = c.query_text("SELECT path FROM spaces WHERE id = ?1", root);
    // Node i hangs under node (i - 1) / 10, node 0 being the subtree's root.
    std::vector<std::pair<std::string, int64_t>> nodes{{root_path, 1}};
    for (int i = 1; i < 1000; ++i) {
      const auto& [parent_path, parent_depth] = nodes[(i - 1) / 10];
      const std::string id = "node-" + std::to_string(i);
      const std::string parent_id = i <= 10 ? root : "node-" + std::to_string((i - 1) / 10);
      nodes.push_back({parent_path + "/" + id, parent_depth + 1});
      insert.bind_all(id, parent_id, nodes.back().second, nodes.back().first, double(i), kStamp);
      insert.run();
      insert.reset();
    }
    for (int i = 0; i < 4000; ++i) {
      const std::string id = "other-" + std::to_string(i);
      insert.bind_all(id, right, int64_t{1}, c.query_text("SELECT path FROM spaces WHERE id = ?1", right) + "/" + id,
                      double(i), kStamp);
      insert.run();
      insert.reset();
    }
    tx.commit();
  });
  bool to_right = true;
  for (auto _ : state) {
    must(h, "spaces_reparent", {{"id", root}, {"newParentId", to_right ? right : left}});
    to_right = !to_right;
  }
}
BENCHMARK(BM_SpacesReparent1000NodeSubtree)->Unit(benchmark::kMillisecond);

void BM_RoomRename1000Products(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  state::with_conn(h.states().app, [&](db::Connection& c) {
    db::Transaction tx(c);
    auto insert = c.prepare(
        "INSERT INTO products (id, name, room, position, created_at, updated_at) VALUES (?1, ?1, ?2, ?3, ?4, ?4)");
    for (int i = 0; i < 3000; ++i) {
      const std::string room = i % 3 == 0 ? "Kitchen" : "Room " + std::to_string(i % 7);
      insert.bind_all("product-" + std::to_string(i), room, double(i), kStamp);
      insert.run();
      insert.reset();
    }
    tx.commit();
  });
  must(h, "spaces_create", {{"name", "Kitchen"}, {"kind", "room"}});
  must(h, "room_order_save", {{"orderedRooms", {"Kitchen", "Room 1", "Room 2"}}});
  bool forth = true;
  for (auto _ : state) {
    must(h, "room_rename", {{"oldName", forth ? "Kitchen" : "Galley"}, {"newName", forth ? "Galley" : "Kitchen"}});
    forth = !forth;
  }
}
BENCHMARK(BM_RoomRename1000Products)->Unit(benchmark::kMillisecond);

// A room name of 4 MB: letters all the way, as a pasted text may be.
std::string long_room_name() { return "Workshop " + std::string(size_t{4} << 20, 'w'); }

// Each repetition in a transaction that is rolled back, so every one finds
// the room new.
template <class F>
void rolled_back(Harness& h, F&& work) {
  state::with_conn(h.states().app, [&](db::Connection& c) {
    db::Transaction tx(c);
    work(c);
  });
}

void BM_RoomCodeOfA4MBName(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  const std::string name = long_room_name();
  for (auto _ : state)
    rolled_back(h, [&](db::Connection& c) { benchmark::DoNotOptimize(ref_codes::ensure_room_prefix(c, name)); });
}
BENCHMARK(BM_RoomCodeOfA4MBName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RoomCodeOfA4MBNameRawSql(benchmark::State& state) {
  Harness h;
  h.open_seeded();
  const std::string name = long_room_name();
  for (auto _ : state)
    rolled_back(h, [&](db::Connection& c) {
      benchmark::DoNotOptimize(c.query_opt_text("SELECT prefix FROM room_prefixes WHERE room_name = ?1", name));
      auto others = c.prepare("SELECT room_name, prefix FROM room_prefixes WHERE room_name <> ?1");
      others.bind_all(name);
      while (others.step()) benchmark::DoNotOptimize(others.get_text(0).size() + others.get_text(1).size());
      auto holders = c.prepare("SELECT room_name, prefix FROM room_prefixes WHERE prefix = ?1 COLLATE NOCASE");
      holders.bind_all(std::string("W"));
      while (holders.step()) benchmark::DoNotOptimize(holders.get_text(0).size());
      c.execute("INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES (?1, ?2)", name, std::string("W"));
    });
}
BENCHMARK(BM_RoomCodeOfA4MBNameRawSql)->Unit(benchmark::kMillisecond)->Iterations(5);

void products_create_in(benchmark::State& state, const std::string& room) {
  Harness h;
  h.open_seeded();
  int n = 0;
  for (auto _ : state) {
    // A room of its own each time: its code is made anew.
    must(h, "products_create", {{"name", "Bench"}, {"room", std::to_string(n++) + room}});
  }
}
void BM_ProductsCreateInA4MBRoom(benchmark::State& state) { products_create_in(state, long_room_name()); }
BENCHMARK(BM_ProductsCreateInA4MBRoom)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_ProductsCreateInAShortRoom(benchmark::State& state) { products_create_in(state, " Workshop"); }
BENCHMARK(BM_ProductsCreateInAShortRoom)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter([](const mosk::bench::RatioReporter::Times& t) {
    auto ratio = [&](const char* ours, const char* floor, const char* what) {
      auto a = t.find(std::string(ours) + "/iterations:5"), b = t.find(std::string(floor) + "/iterations:5");
      if (a != t.end() && b != t.end()) std::printf("%s: %.2f\n", what, a->second / b->second);
    };
    ratio("BM_RoomCodeOfA4MBName", "BM_RoomCodeOfA4MBNameRawSql",
          "room code of a new room of a 4 MB name: ours / its SQL alone (target 2 at most)");
    ratio("BM_ProductsCreateInA4MBRoom", "BM_ProductsCreateInAShortRoom",
          "products_create in a new room: a 4 MB name / a short name");
  });
  return mosk::bench::run_all(argc, argv, reporter);
}
