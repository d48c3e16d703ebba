/*
 * Keeps the schemes table and the rows that depend on it in step, using SQL on the caller's
 * connection. Reads go through one column list and one row reader, and the writing functions
 * finish by logging their change and, for create and rename, reading the row back. Deletion is the
 * widest path: it marks the scheme, removes its links, marks the products it alone held, then
 * repairs the presentation mappings and the active scheme id. Its later steps rely on the scheme
 * already being marked deleted, so the order matters.
 */
#include "schemes/schemes.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "schemes/effective_scheme.h"
#include "util/ids.h"

namespace mosk::schemes {

namespace {

// The order here is the index order that scheme_from_row reads by. A macro rather than a constant,
// so that it joins the neighbouring SQL literals at compile time.
#define SCHEME_COLUMNS "id, name, description, position, room, created_at, updated_at"

// Fields are taken by position, so a column added or moved in SCHEME_COLUMNS must be changed here
// too.
Scheme scheme_from_row(const db::Statement& st) {
  return Scheme{st.get_text(0),        st.get_text(1), st.get_opt_text(2), st.get_double(3),
                st.get_opt_text(4),    st.get_text(5), st.get_text(6)};
}

template <class... A>
std::vector<Scheme> query_schemes(db::Connection& conn, std::string_view sql, const A&... args) {
  return db::query_rows(conn, sql, scheme_from_row, args...);
}

bool is_live(db::Connection& conn, std::string_view id) {
  return conn.query_int("SELECT EXISTS (SELECT 1 FROM schemes WHERE id = ?1 AND deleted_at IS NULL)", id) != 0;
}

// Refuses a name that another live scheme of the room has.
void require_free_name(db::Connection& conn, const std::optional<std::string>& room, std::string_view name,
                       std::string_view own_id) {
  // IS instead of = makes a null room equal to another null room, so project-wide schemes are
  // checked against each other as well. The own id is left out so that a scheme never collides
  // with itself.
  if (conn.query_int("SELECT EXISTS (SELECT 1 FROM schemes WHERE deleted_at IS NULL AND room IS ?1 AND name = ?2 "
                     "AND id <> ?3)",
                     room, name, own_id) != 0)
    throw AppError::invalid("A scheme named '" + std::string(name) + "' already exists in this room.");
}

AppError not_found(std::string_view id) { return AppError::invalid("scheme not found: " + std::string(id)); }

}  // namespace

std::optional<Scheme> get_by_id(db::Connection& conn, std::string_view id) {
  auto found = query_schemes(conn, "SELECT " SCHEME_COLUMNS " FROM schemes WHERE id = ?1", id);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<Scheme> list_schemes(db::Connection& conn) {
  return query_schemes(conn, "SELECT " SCHEME_COLUMNS " FROM schemes WHERE deleted_at IS NULL "
                             "ORDER BY room ASC, position ASC, created_at ASC");
}

std::vector<Scheme> list_for_room(db::Connection& conn, const std::optional<std::string>& room) {
  return query_schemes(conn,
                       "SELECT " SCHEME_COLUMNS " FROM schemes WHERE deleted_at IS NULL AND room IS ?1 "
                       "ORDER BY position ASC, created_at ASC",
                       room);
}

Scheme create_scheme(dispatch::Write& w, std::string_view name, const std::optional<std::string>& room) {
  db::Connection& conn = w.conn;
  // Made before the name check because the check wants an own id. No stored row has this new id,
  // so every live scheme of the room is compared.
  const std::string id = new_uuid();
  require_free_name(conn, room, name, id);
  const double position = rules::next_position_or_first(conn, "schemes", "room IS ?1", room);
  conn.execute(
      "INSERT INTO schemes (id, name, room, position, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
      id, name, room, position, w.now());
  // The new scheme has no links yet, so EXISTS can only be met by the room's earlier schemes, and
  // the first scheme of a room starts empty. Being a test and not a join, it yields each product
  // once: with schemes holding {p1, p2} and {p2, p3}, the new one gets p1, p2 and p3. Each link
  // takes over the product's own position.
  if (room) {
    // The room's products that its schemes hold, nothing chosen yet.
    conn.execute(
        "INSERT OR IGNORE INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, "
        "updated_at) SELECT ?1, p.id, NULL, p.position, ?2, ?2 FROM products p "
        "WHERE p.deleted_at IS NULL AND p.room = ?3 AND EXISTS (SELECT 1 FROM scheme_products sp "
        "JOIN schemes s ON s.id = sp.scheme_id WHERE sp.product_id = p.id AND s.deleted_at IS NULL AND s.room = ?3)",
        id, w.now(), *room);
  }
  w.log("schemes", id, "insert");
  // The row was written just above on this same connection, so the optional holds a value.
  return *get_by_id(conn, id);
}

Scheme rename_scheme(dispatch::Write& w, std::string_view id, std::string_view name) {
  db::Connection& conn = w.conn;
  auto st = conn.prepare("SELECT name, room FROM schemes WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  // A deleted scheme counts as absent here, although get_by_id would still return it.
  if (!st.step()) throw db::NoRowsError();
  const std::string old_name = st.get_text(0);
  const std::optional<std::string> room = st.get_opt_text(1);
  // Name and room are copied out before this, since the row can't be read after the reset.
  st.reset();
  if (old_name != name) {
    require_free_name(conn, room, name, id);
    conn.execute("UPDATE schemes SET name = ?1, updated_at = ?2 WHERE id = ?3", name, w.now(), id);
    w.log("schemes", id, "update", "name", dispatch::json_text(old_name), dispatch::json_text(name));
  }
  return *get_by_id(conn, id);
}

std::vector<std::string> exclusive_product_ids(db::Connection& conn, std::string_view scheme_id) {
  // One statement: a failed check for other links fails the whole list
  // rather than passing a product another live scheme still holds.
  return db::query_rows(
      conn,
      "SELECT sp.product_id FROM scheme_products sp JOIN products p ON p.id = sp.product_id "
      "WHERE sp.scheme_id = ?1 AND p.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM scheme_products o "
      "JOIN schemes s ON s.id = o.scheme_id WHERE o.product_id = sp.product_id AND o.scheme_id <> ?1 "
      "AND s.deleted_at IS NULL)",
      [](const db::Statement& st) { return st.get_text(0); }, scheme_id);
}

void delete_scheme(dispatch::Write& w, std::string_view id) {
  db::Connection& conn = w.conn;
  // Counting first means that at least one live scheme remains after the deletion, which
  // query_first_scheme_id at the end depends on. With a single live scheme, even an unknown id
  // gets this message.
  if (conn.query_int("SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL") < 2)
    throw AppError::invalid("Cannot delete the last scheme \u2014 every project needs at least one.");
  if (!is_live(conn, id)) throw not_found(id);
  const std::string& now = w.now();

  // Marked before anything else, so that the queries below for a replacement scheme, which look at
  // live rows only, can't pick this one.
  conn.execute("UPDATE schemes SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", now, id);
  // Must be read before the links are removed, because the query starts from this scheme's own
  // links. If the scheme holds p1 and p2 and another live scheme also holds p2, only p1 is listed
  // and deleted.
  const std::vector<std::string> exclusive = exclusive_product_ids(conn, id);
  conn.execute("DELETE FROM scheme_products WHERE scheme_id = ?1", id);
  for (const std::string& product_id : exclusive)
    conn.execute("UPDATE products SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now,
                 product_id);
  // One log row covers all these products: the id is "*" and the list of ids travels as JSON.
  if (!exclusive.empty()) w.log("products", "*", "delete", std::nullopt, std::nullopt, dispatch::compact_json(exclusive));

  // Each presentation that showed this scheme for a room shows the room's
  // next live scheme, or drops the room when it has none. Only "no such
  // scheme" drops a mapping; any other failure ends the command.
  struct Mapping {
    std::string presentation_id, room;
  };
  // The mappings are collected in full first, so the loop can update and delete rows of the same
  // table without a query still open on it.
  const auto mappings = db::query_rows(
      conn, "SELECT presentation_id, room FROM presentation_rooms WHERE scheme_id = ?1",
      [](const db::Statement& st) { return Mapping{st.get_text(0), st.get_text(1)}; }, id);
  for (const Mapping& m : mappings) {
    std::optional<std::string> next;
    try {
      // Throws NoRowsError when the room has no other live scheme, which leaves next empty and
      // leads to the delete branch.
      next = query_other_room_scheme(conn, m.room, id);
    } catch (const db::NoRowsError&) {
    }
    if (next)
      conn.execute("UPDATE presentation_rooms SET scheme_id = ?1, updated_at = ?2 WHERE presentation_id = ?3 "
                   "AND room = ?4",
                   *next, now, m.presentation_id, m.room);
    else
      conn.execute("DELETE FROM presentation_rooms WHERE presentation_id = ?1 AND room = ?2", m.presentation_id,
                   m.room);
  }
  w.log("schemes", id, "delete");

  std::optional<std::string> active;
  try {
    active = query_active_scheme_id(conn);
  } catch (const db::SqliteError&) {
    // No active scheme recorded (or none readable): nothing to move.
  }
  // An empty optional equals no id, so an unreadable active scheme skips the update.
  if (active == id)
    conn.execute("UPDATE meta SET value = ?1 WHERE key = 'active_scheme_id'", query_first_scheme_id(conn));
}

// The answer comes from the active presentation's room mappings, not from the id that set_active
// stores. Without an active presentation, or with one that maps no room, it falls back to the
// first live scheme. A mapped scheme is returned even when it is marked deleted, since get_by_id
// doesn't filter.
std::optional<Scheme> get_active(db::Connection& conn) {
  std::optional<std::string> presentation;
  try {
    presentation = query_active_presentation_id(conn);
  } catch (const db::NoRowsError&) {
  }
  if (presentation) {
    if (auto mapped = conn.query_opt_text(
            "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = ?1 ORDER BY room ASC LIMIT 1",
            *presentation))
      return get_by_id(conn, *mapped);
  }
  return get_by_id(conn, query_first_scheme_id(conn));
}

std::optional<Scheme> set_active(db::Connection& conn, std::string_view id) {
  // The id is stored as given, live scheme or not; the answer says what it
  // names (null for nothing).
  conn.execute("UPDATE meta SET value = ?1 WHERE key = 'active_scheme_id'", id);
  return get_by_id(conn, id);
}

std::string query_active_scheme_id(db::Connection& conn) {
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_scheme_id'");
}

// Position is compared across all rooms at once, unlike list_schemes, which sorts by room first.
// The two can therefore start with different schemes.
std::string query_first_scheme_id(db::Connection& conn) {
  return conn.query_text(
      "SELECT id FROM schemes WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

// Sorts like list_for_room, so the result is the first scheme of that list other than skip_id. The
// room is compared with =, so project-wide schemes never match.
std::string query_other_room_scheme(db::Connection& conn, std::string_view room, std::string_view skip_id) {
  return conn.query_text(
      "SELECT id FROM schemes WHERE deleted_at IS NULL AND room = ?1 AND id <> ?2 "
      "ORDER BY position ASC, created_at ASC LIMIT 1",
      room, skip_id);
}

}  // namespace mosk::schemes

MOSK_JSON_RECORD_INSTANCE(mosk::schemes::Scheme)
