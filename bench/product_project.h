/*
 * Builds a project of generated rows straight through SQL, and gives the benchmarks the helpers to
 * work on it. Constructing a Project opens a seeded harness, reads the active presentation from it
 * and then inserts the rows in one transaction. After that, must sends named commands through the
 * same harness, while on_db and read_all reach the same database directly, so a command and its
 * raw SQL counterpart see equal rows. Ids are built from running numbers, such as scheme-3-0 or
 * product-5-alt-1, and the benchmarks rely on these patterns to address rows.
 */
#pragma once
// The generated project of the product and alternative benchmarks: 10,000
// products in 40 rooms, each room with 3 schemes (the first mapped in the
// active presentation), every product linked to its room's 3 schemes with a
// chosen alternative in each, 3 alternatives per product (or as many as the
// benchmark asks for). The rooms and the schemes per room can be set too
// (bench/project_bench: 300 rooms of one scheme each).
#include <stdexcept>
#include <string>

#include "state/project_access.h"
#include "support/harness.h"

namespace bench_project {

using namespace mosk;
using mosk::testing::Harness;


constexpr const char* kStamp = "2024-01-01T00:00:00+00:00";
constexpr int kProducts = 10'000, kRooms = 40, kSchemesPerRoom = 3, kAltsPerProduct = 3;

// A command that fails throws with its name and its reply, so a benchmark stops there and doesn't
// time error answers.
inline Json must(Harness& h, const std::string& name, Json args) {
  mosk::testing::Answer a = h.call(name, std::move(args));
  if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
  return a.value;
}

// This text is written into the space's name and into the room column of schemes, mappings and
// products, so they agree by name; a change here changes them together.
inline std::string room_name(int r) { return "Room " + std::to_string(r); }

// The generated project, made once per benchmark.
struct Project {
  Harness h;
  std::string presentation;
  // Rooms and schemes per room must be at least 1: products are spread by i % rooms, and the
  // mapping names scheme 0 of its room. Scheme s chooses alternative s, so there should be no
  // fewer alternatives than schemes.
  explicit Project(int alts_per_product = kAltsPerProduct, int rooms = kRooms, int schemes_per_room = kSchemesPerRoom) {
    h.open_seeded();
    presentation = *h.meta("active_presentation_id");
    state::with_conn(h.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      auto space = c.prepare(
          "INSERT INTO spaces (id, name, kind, depth, path, position, created_at, updated_at) "
          "VALUES (?1, ?2, 'room', 0, '/' || ?1, ?3, ?4, ?4)");
      auto scheme = c.prepare(
          "INSERT INTO schemes (id, name, room, space_id, position, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
      auto mapping = c.prepare(
          "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
      for (int r = 0; r < rooms; ++r) {
        const std::string sid = "space-" + std::to_string(r);
        space.bind_all(sid, room_name(r), double(r), kStamp);
        space.run();
        space.reset();
        for (int s = 0; s < schemes_per_room; ++s) {
          const std::string id = "scheme-" + std::to_string(r) + "-" + std::to_string(s);
          scheme.bind_all(id, "Scheme " + std::to_string(s), room_name(r), sid, double(s + 1), kStamp);
          scheme.run();
          scheme.reset();
        }
        // Scheme 0 is the one the active presentation shows for the room; the room's other schemes
        // stay unmapped.
        mapping.bind_all("map-" + std::to_string(r), presentation, room_name(r), "scheme-" + std::to_string(r) + "-0",
                         kStamp);
        mapping.run();
        mapping.reset();
      }
      auto product = c.prepare(
          "INSERT INTO products (id, ref_code, name, room, space_id, position, demand_qty, demand_unit, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'm2', ?8, ?8)");
      auto alt = c.prepare(
          "INSERT INTO alternatives (id, product_id, name, unit_price, coverage_per_unit, coverage_unit, position, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 2.5, 'm2', ?5, ?6, ?6)");
      auto link = c.prepare(
          "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
      for (int i = 0; i < kProducts; ++i) {
        // With 40 rooms product-41 falls in room 1, and each room gets 250 products.
        const int r = i % rooms;
        const std::string id = "product-" + std::to_string(i);
        // The demand cycles through 10 to 16 m2: product-8 has 8 % 7 = 1, so 11.
        product.bind_all(id, "P" + std::to_string(i + 1), "Product " + std::to_string(i), room_name(r),
                         "space-" + std::to_string(r), double(i + 1), double(10 + i % 7), kStamp);
        product.run();
        product.reset();
        for (int a = 0; a < alts_per_product; ++a) {
          alt.bind_all(id + "-alt-" + std::to_string(a), id, "Alt " + std::to_string(a), 100.0 + a, double(a + 1),
                       kStamp);
          alt.run();
          alt.reset();
        }
        for (int s = 0; s < schemes_per_room; ++s) {
          // In room 1, scheme-1-2 picks product-41-alt-2, priced 102, so a product's choice and
          // price differ from scheme to scheme.
          link.bind_all("scheme-" + std::to_string(r) + "-" + std::to_string(s), id,
                        id + "-alt-" + std::to_string(s), double(i + 1), kStamp);
          link.run();
          link.reset();
        }
      }
      tx.commit();
    });
  }
  template <class F>
  auto on_db(F&& f) {
    return state::with_conn(h.states().app, std::forward<F>(f));
  }
};

// Steps a read statement to its end, touching every column.
inline int64_t read_all(db::Connection& c, const std::string& sql) {
  // The sum is of type codes and not a count of cells; it gives the caller a result that depends
  // on each column of each row.
  auto st = c.prepare(sql);
  int64_t cells = 0;
  while (st.step())
    for (int i = 0; i < st.column_count(); ++i) cells += st.column_type(i);
  return cells;
}

}  // namespace bench_project
