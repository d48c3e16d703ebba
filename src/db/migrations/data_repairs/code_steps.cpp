/*
 * Moves rows from older layouts to newer ones with SQL on one connection: shared schemes are
 * split, room names become spaces, and free category texts become slugs. The steps read a result
 * whole into a vector or set inside its own block, so that the statement is gone before the loop
 * writes to the tables it read. In the room step, a map from room name to space id is filled first
 * and then drives the later updates. The category rules and the choice of the first version's
 * presentation come from the frozen copies.
 */
#include "db/migrations/data_repairs/code_steps.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/migrations/data_repairs/frozen.h"
#include "util/ids.h"
#include "util/time.h"

namespace mosk::db::migrations::data_repairs {

namespace {

std::string now_text() { return format_rfc3339(system_now()); }

// `room IS ?1` also matches when both sides are NULL, so a scheme without a room is compared with
// the other roomless ones; `=` would find none of them.
bool live_scheme_name_taken(Connection& conn, const std::optional<std::string>& room, const std::string& name) {
  try {
    auto st = conn.prepare("SELECT 1 FROM schemes WHERE deleted_at IS NULL AND room IS ?1 AND name = ?2 LIMIT 1");
    st.bind(1, room).bind(2, name);
    return st.step();
  } catch (const SqliteError&) {
    // An unanswerable question about the name must not lose the mapping's
    // scheme: the candidate is taken as it is.
    return false;
  }
}

}  // namespace

void collect_nonempty_texts(Connection& conn, std::string_view sql, std::set<std::string>& out) {
  auto st = conn.prepare(sql);
  while (st.step()) {
    auto v = st.get_opt_text(0);
    if (v && !v->empty()) out.insert(std::move(*v));
  }
}

void migrate_v25_unshare_presentation_schemes(Connection& conn) {
  std::vector<std::string> shared;
  {
    auto st = conn.prepare("SELECT scheme_id FROM presentation_rooms GROUP BY scheme_id HAVING COUNT(*) > 1");
    while (st.step()) shared.push_back(st.get_text(0));
  }
  for (const auto& scheme_id : shared) {
    std::optional<std::string> room;
    double position = 0;
    {
      auto st = conn.prepare("SELECT room, position FROM schemes WHERE id = ?1");
      st.bind(1, scheme_id);
      // A mapping whose scheme has no row stops the step here, since there would be no room or
      // position to copy.
      if (!st.step()) throw NoRowsError();
      room = st.get_opt_text(0);
      position = st.get_double(1);
    }
    struct Mapping {
      std::string id;
      std::string presentation_name;
    };
    std::vector<Mapping> mappings;
    {
      auto st = conn.prepare(
          "SELECT pr.id, p.name FROM presentation_rooms pr JOIN presentations p ON p.id = pr.presentation_id "
          "WHERE pr.scheme_id = ?1 ORDER BY pr.created_at ASC, pr.id ASC");
      st.bind(1, scheme_id);
      while (st.step()) mappings.push_back({st.get_text(0), st.get_text(1)});
    }
    // Starts at 1: the oldest mapping keeps the original scheme, so three mappings of one scheme
    // lead to two copies.
    for (size_t i = 1; i < mappings.size(); ++i) {
      std::string now = now_text();
      std::string new_id = new_uuid();
      std::string base = room ? mappings[i].presentation_name + " - " + *room : mappings[i].presentation_name;
      std::string candidate = base;
      // Copies inserted in earlier rounds are seen by this probe too. With "Client - Bath" already
      // live in the room, the next candidate is "Client - Bath (2)", then "Client - Bath (3)".
      for (int n = 2; live_scheme_name_taken(conn, room, candidate); ++n)
        candidate = base + " (" + std::to_string(n) + ")";
      conn.execute(
          "INSERT INTO schemes (id, name, position, created_at, updated_at, updated_by, room) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'solo', ?6)",
          new_id, candidate, position, now, now, room);
      conn.execute("UPDATE presentation_rooms SET scheme_id = ?1, updated_at = ?2 WHERE id = ?3", new_id, now,
                   mappings[i].id);
    }
  }
}

void migrate_v29_backfill_spaces_versions(Connection& conn) {
  const std::string now = now_text();
  const char* tag = "migration_v29";

  // One set takes the names from all four queries, so a room named in several tables comes out
  // once, and the loop below visits the rooms in byte order.
  std::set<std::string> rooms;
  collect_nonempty_texts(conn, "SELECT DISTINCT room FROM products WHERE deleted_at IS NULL", rooms);
  collect_nonempty_texts(conn, "SELECT DISTINCT room FROM schemes WHERE deleted_at IS NULL", rooms);
  collect_nonempty_texts(conn, "SELECT DISTINCT room FROM presentation_rooms", rooms);
  collect_nonempty_texts(conn, "SELECT DISTINCT room_name FROM room_order", rooms);

  double next_position = 1.0;
  {
    auto st = conn.prepare("SELECT MAX(position) FROM room_order");
    // MAX over an empty table still returns a row, holding NULL, and the counter then stays at
    // 1.0. With 7 as the highest position it starts at 8.0.
    if (st.step())
      if (auto max = st.get_opt_int(0)) next_position = static_cast<double>(*max) + 1.0;
  }

  std::map<std::string, std::string> space_of_room;
  for (const auto& room : rooms) {
    {
      auto st = conn.prepare(
          "SELECT id FROM spaces WHERE name = ?1 AND kind = 'room' AND parent_id IS NULL AND deleted_at IS NULL "
          "LIMIT 1");
      st.bind(1, room);
      // A live root space of that name is reused with its own prefix and position, so the room
      // does not get a second one.
      if (st.step()) {
        space_of_room[room] = st.get_text(0);
        continue;
      }
    }
    std::optional<std::string> prefix;
    {
      auto st = conn.prepare("SELECT prefix FROM room_prefixes WHERE room_name = ?1");
      st.bind(1, room);
      if (st.step()) prefix = st.get_text(0);
    }
    double position;
    {
      auto st = conn.prepare("SELECT position FROM room_order WHERE room_name = ?1");
      st.bind(1, room);
      if (st.step()) {
        position = static_cast<double>(st.get_int(0));
      } else {
        // Rooms without a row in room_order go behind the ordered ones: with a maximum of 3,
        // unlisted "Attic" and "Bath" get 4.0 and 5.0.
        position = next_position;
        next_position += 1.0;
      }
    }
    // The id is made before the insert because a root's path is a slash followed by its own id.
    std::string id = new_uuid();
    conn.execute(
        "INSERT INTO spaces (id, name, kind, parent_id, depth, path, prefix, position, created_at, updated_at, "
        "updated_by) VALUES (?1, ?2, 'room', NULL, 0, ?3, ?4, ?5, ?6, ?7, ?8)",
        id, room, "/" + id, prefix, position, now, now, tag);
    space_of_room[room] = id;
  }

  // Rows that already have a space keep it; rows whose room is NULL or empty match no entry and
  // stay without one.
  for (const auto& [room, space_id] : space_of_room)
    conn.execute("UPDATE products SET space_id = ?1 WHERE deleted_at IS NULL AND room = ?2 AND space_id IS NULL",
                 space_id, room);
  for (const auto& [room, space_id] : space_of_room)
    conn.execute("UPDATE schemes SET space_id = ?1 WHERE deleted_at IS NULL AND room = ?2 AND space_id IS NULL",
                 space_id, room);

  struct Mapping {
    std::string presentation_id, room, scheme_id, created_at, updated_at;
  };
  std::vector<Mapping> mappings;
  {
    auto st = conn.prepare("SELECT presentation_id, room, scheme_id, created_at, updated_at FROM presentation_rooms");
    while (st.step())
      mappings.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_text(4)});
  }
  for (const auto& m : mappings) {
    auto space = space_of_room.find(m.room);
    // An empty room name ends here; the other rooms of this table were collected above and have a
    // space.
    if (space == space_of_room.end()) continue;
    conn.execute(
        "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (presentation_id, space_id) DO NOTHING",
        new_uuid(), m.presentation_id, space->second, m.scheme_id, m.created_at, m.updated_at);
  }

  // A version of any status is enough to leave. The exit comes after the space work, which is due
  // whether or not a version exists.
  if (conn.prepare("SELECT 1 FROM versions LIMIT 1").step()) return;
  auto presentation = frozen::default_presentation_id_v29(conn);
  if (!presentation) return;
  std::string version_id = new_uuid();
  conn.execute(
      "INSERT INTO versions (id, name, ordinal, status, presentation_id, created_at, updated_at, updated_by) "
      "VALUES (?1, 'V1', 1, 'current', ?2, ?3, ?4, ?5)",
      version_id, *presentation, now, now, tag);
  conn.execute(
      "INSERT INTO meta (key, value) VALUES ('active_version_id', ?1) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      version_id);
}

void migrate_v36_controlled_categories(Connection& conn) {
  // NULL needs its own test, because `NULL NOT IN (...)` yields NULL and would leave the row out.
  std::string sql = "SELECT id, category FROM products WHERE deleted_at IS NULL AND (category IS NULL OR category NOT IN (";
  // Writes ?1 to ?22, one per slug in array order; the bind loop below counts from 1 in that same
  // order.
  for (size_t i = 0; i < frozen::kCategorySlugsV36.size(); ++i)
    sql += (i ? ", ?" : "?") + std::to_string(i + 1);
  sql += "))";
  struct Row {
    std::string id;
    std::optional<std::string> category;
  };
  std::vector<Row> rows;
  {
    auto st = conn.prepare(sql);
    int i = 1;
    for (auto slug : frozen::kCategorySlugsV36) st.bind(i++, slug);
    while (st.step()) rows.push_back({st.get_text(0), st.get_opt_text(1)});
  }
  for (const auto& r : rows) {
    std::optional<std::string_view> old;
    if (r.category) old = *r.category;
    // A product without a category gets NULL in category_raw and "other" as its slug.
    conn.execute("UPDATE products SET category_raw = ?1, category = ?2 WHERE id = ?3", r.category,
                 frozen::infer_category_slug_v36(old), r.id);
  }
}

}  // namespace mosk::db::migrations::data_repairs
