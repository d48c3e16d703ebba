// Room and space commands over the full command path, on a seeded project:
//  - spaces_reparent of a 1,000-node subtree (depth up to 3 below its root)
//    among 4,000 other spaces, moved back and forth between two parents;
//  - room_rename of a room that 1,000 products (of 3,000) carry, with its
//    room space, room-order and room-code rows, renamed back and forth.
#include <benchmark/benchmark.h>

#include <stdexcept>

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

}  // namespace

BENCHMARK_MAIN();
