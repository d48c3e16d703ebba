/*
 * Finds, makes and maps the scheme that a new product joins. The two active ids in `meta` are
 * treated as hints: a database error while reading one counts as no id, and the caller or the
 * default lookup carries on. create_default_scheme inserts only the scheme row, so
 * map_room_to_scheme has to follow, with the returned id, before mapped_scheme can find it.
 */
#include "products/room_schemes.h"

#include "db/change_log.h"
#include "schemes/schemes.h"
#include "util/ids.h"

namespace mosk::products {

std::optional<std::string> active_presentation(db::Connection& conn) {
  try {
    return db::meta_get(conn, "active_presentation_id");
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

std::optional<std::string> mapped_scheme(db::Connection& conn, std::string_view presentation_id,
                                         std::string_view room) {
  return conn.query_opt_text(kMappedSchemeSql, presentation_id, room);
}

std::string create_default_scheme(db::Connection& conn, std::string_view room, std::string_view space_id,
                                  std::string_view now) {
  const std::string id = new_uuid();
  conn.execute(
      "INSERT INTO schemes (id, name, room, space_id, position, created_at, updated_at, updated_by) "
      "VALUES (?1, 'Default', ?2, ?3, 1.0, ?4, ?4, 'solo')",
      id, room, space_id, now);
  return id;
}

void map_room_to_scheme(db::Connection& conn, std::string_view presentation_id, std::string_view room,
                        std::string_view space_id, std::string_view scheme_id, std::string_view now) {
  // The choice is stored twice, by room text and by space. Each insert skips only its own
  // conflict, so an existing room mapping can stay while the space mapping is added, and the two
  // may then name different schemes.
  conn.execute(
      "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (presentation_id, room) DO NOTHING",
      new_uuid(), presentation_id, room, scheme_id, now);
  conn.execute(
      "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (presentation_id, space_id) DO NOTHING",
      new_uuid(), presentation_id, space_id, scheme_id, now);
}

std::string default_target_scheme(db::Connection& conn) {
  std::optional<std::string> active;
  try {
    active = db::meta_get(conn, "active_scheme_id");
  } catch (const db::SqliteError&) {
  }
  // An active id left behind by a deleted (or never existing) scheme would
  // link the product where no list shows it, or break the link's key.
  if (active && conn.query_int("SELECT EXISTS (SELECT 1 FROM schemes WHERE id = ?1 AND deleted_at IS NULL)",
                               *active) != 0)
    return *active;
  // Reached when the active id is absent, unreadable or names no live scheme.
  return schemes::query_first_scheme_id(conn);
}

}  // namespace mosk::products
