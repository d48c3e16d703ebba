/*
 * Keeps presentations as rows that are deleted by setting a timestamp, with the id of the active
 * one held in `meta`. Writers check their input first, then change the rows and log the change;
 * create and rename read the row back, so the caller gets what was stored. Choosing an active
 * presentation also relinks the active revision and may change the active scheme. Deleting the
 * active one passes the role to the first live row, ordered by position and then creation time.
 */
#include "presentations/presentations.h"

#include <optional>

#include "db/change_log.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"
#include "presentations/revisions/versions.h"

namespace mosk::presentations {

namespace {

constexpr std::string_view kTable = "presentations";
constexpr std::string_view kBlankName = "presentation name cannot be empty";

// Reads columns by index, so a query that uses it must select id, name, position, created_at and
// updated_at in this order.
Presentation map_presentation(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), st.get_double(2), st.get_text(3), st.get_text(4)};
}

AppError not_found(std::string_view id) { return AppError::invalid("presentation not found: " + std::string(id)); }

bool is_live(db::Connection& conn, std::string_view id) {
  return conn.query_int("SELECT EXISTS (SELECT 1 FROM presentations WHERE id = ?1 AND deleted_at IS NULL)", id) != 0;
}

// Makes `id` the active presentation: the pointer, the scheme of its earliest
// room mapping when it has one, and the active revision's link.
void activate(dispatch::Write& w, std::string_view id) {
  db::meta_set(w.conn, "active_presentation_id", id);
  std::optional<std::string> scheme;
  try {
    scheme = query_first_room_scheme(w.conn, id);
  } catch (const db::SqliteError&) {
  }
  // With no room scheme found, `active_scheme_id` keeps the value it had.
  if (scheme) db::meta_set(w.conn, "active_scheme_id", *scheme);
  versions::set_active_version_presentation(w.conn, id, w.now());
}

}  // namespace

Presentation get_presentation(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(
      "SELECT id, name, position, created_at, updated_at FROM presentations "
      "WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  // Unknown ids and deleted ones both end here, because the query sees live rows only.
  if (!st.step()) throw db::NoRowsError();
  return map_presentation(st);
}

std::vector<Presentation> list_presentations(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT id, name, position, created_at, updated_at FROM presentations "
                        "WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                        map_presentation);
}

Presentation create_presentation(dispatch::Write& w, std::string_view name) {
  const std::string trimmed = rules::require_name(name, kBlankName);
  const std::string id = new_uuid();
  // Worked out before the insert, so the new row has no part in its own position.
  const double position = rules::next_position_or_first(w.conn, "presentations", "");
  // `?4` is bound once and used twice, so both timestamps start out equal.
  w.conn.execute(
      "INSERT INTO presentations (id, name, position, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?4, 'solo')",
      id, trimmed, position, w.now());
  w.log(kTable, id, "insert");
  return get_presentation(w.conn, id);
}

Presentation rename_presentation(dispatch::Write& w, std::string_view id, std::string_view new_name) {
  const std::string trimmed = rules::require_name(new_name, kBlankName);
  // A stored name that cannot be read is no presentation to rename either.
  const auto old_name =
      rules::find_text(w.conn, "SELECT name FROM presentations WHERE id = ?1 AND deleted_at IS NULL", id);
  // The old name serves two ends: its absence shows that there is no live row, and its value goes
  // into the log, so it must be read before the update.
  if (!old_name) throw not_found(id);
  w.conn.execute("UPDATE presentations SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", trimmed,
                 w.now(), id);
  w.log(kTable, id, "update", "name", dispatch::json_text(*old_name), dispatch::json_text(trimmed));
  return get_presentation(w.conn, id);
}

void delete_presentation(dispatch::Write& w, std::string_view id) {
  // Comes before the count, so an unknown id is reported as not found even when only one
  // presentation is left.
  if (!is_live(w.conn, id)) throw not_found(id);
  // With one live row, 1 < 2 refuses the deletion. With two, one remains afterwards, so the search
  // for a new active presentation below has a row to find.
  if (w.conn.query_int("SELECT COUNT(*) FROM presentations WHERE deleted_at IS NULL") < 2)
    throw AppError::invalid("Cannot delete the last project scheme \u2014 every project needs at least one.");
  // The row stays, marked as deleted, while its room and space mappings are really removed. The
  // mark must be set before the first live id is looked up, or this same presentation could be
  // picked again.
  w.conn.execute("UPDATE presentations SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.conn.execute("DELETE FROM presentation_rooms WHERE presentation_id = ?1", id);
  w.conn.execute("DELETE FROM presentation_spaces WHERE presentation_id = ?1", id);
  // A pointer that cannot be read names no presentation: the deletion goes on.
  std::optional<std::string> active;
  try {
    active = db::meta_get(w.conn, "active_presentation_id");
  } catch (const db::SqliteError&) {
  }
  // A missing or unreadable pointer is an empty optional, which equals no id, so `meta` and the
  // revision link are then left alone.
  if (active == std::optional<std::string>(std::string(id))) {
    const std::string first = query_first_presentation_id(w.conn);
    // A plain UPDATE is enough, since the value was just read and its row therefore exists.
    w.conn.execute("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", first);
    versions::set_active_version_presentation(w.conn, first, w.now());
  }
  w.log(kTable, id, "delete");
}

Presentation active_presentation(dispatch::Write& w) {
  if (const auto stored = db::meta_get(w.conn, "active_presentation_id")) {
    try {
      return get_presentation(w.conn, *stored);
    } catch (const db::SqliteError&) {
      // Gone, never there, or unreadable: the first live one takes over.
    }
  }
  // Reached when no id is stored or the stored one gives no row. If the pointer names deleted "b"
  // while "a" (position 1) and "c" (position 2) are live, "a" is stored and returned, and the next
  // call finds it directly.
  const std::string first = query_first_presentation_id(w.conn);
  db::meta_set(w.conn, "active_presentation_id", first);
  return get_presentation(w.conn, first);
}

Presentation set_active_presentation(dispatch::Write& w, std::string_view id) {
  // Fetched before activate(), so an unknown or deleted id throws before anything is written.
  Presentation chosen = get_presentation(w.conn, id);
  activate(w, id);
  return chosen;
}

std::string query_first_presentation_id(db::Connection& conn) {
  // Rows at positions 2, 1 and 1 give the older of the two at position 1.
  return conn.query_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

std::string query_first_room_scheme(db::Connection& conn, std::string_view presentation_id) {
  return conn.query_text(
      "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = ?1 ORDER BY created_at ASC LIMIT 1",
      presentation_id);
}

presentations::PresentationRoom query_presentation_room(db::Connection& conn, std::string_view presentation_id,
                                                        std::string_view room) {
  auto st = conn.prepare(
      "SELECT id, presentation_id, room, scheme_id, created_at, updated_at FROM presentation_rooms "
      "WHERE presentation_id = ?1 AND room = ?2");
  st.bind_all(presentation_id, room);
  if (!st.step()) throw db::NoRowsError();
  return {st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_text(4), st.get_text(5)};
}

std::optional<std::string> resolve_default_presentation_id(db::Connection& conn) {
  // Tries the stored active id, then the first live row marked as default, then the first live row
  // of all. It only reads: a stale pointer is passed over and not replaced, unlike in
  // active_presentation.
  if (auto active = conn.query_opt_text("SELECT value FROM meta WHERE key = 'active_presentation_id'")) {
    auto st = conn.prepare("SELECT id FROM presentations WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, *active);
    if (st.step()) return st.get_text(0);
  }
  if (auto id = conn.query_opt_text(
          "SELECT id FROM presentations WHERE is_default = 1 AND deleted_at IS NULL "
          "ORDER BY position ASC, created_at ASC LIMIT 1"))
    return id;
  // Gives none when no live presentation exists, so callers must handle an empty result.
  return conn.query_opt_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

}  // namespace mosk::presentations

MOSK_JSON_RECORD_INSTANCE(mosk::presentations::Presentation)
