/*
 * Keeps the project's revisions, the rows of the versions table, and the meta keys that say which
 * revision, presentation and scheme are active. Reads see live rows only, ordered by ordinal.
 * Activating a revision also moves the active presentation and scheme along where it can, and
 * deleting the active one hands over to the first one left. Creating, renaming and deleting are
 * logged; activating and re-pointing a presentation are not.
 */
#include "presentations/revisions/versions.h"

#include <optional>

#include "db/change_log.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/value.h"
#include "presentations/presentations.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::versions {

namespace {

constexpr std::string_view kTable = "versions";

// Reads by column index: get_version and list_versions must both select these eight columns in
// this order.
Version map_version(const db::Statement& st) {
  return {st.get_text(0),     st.get_text(1),     st.get_int(2),  st.get_text(3),
          st.get_opt_text(4), st.get_opt_text(5), st.get_text(6), st.get_text(7)};
}

AppError not_found(std::string_view id) { return AppError::invalid("revision not found: " + std::string(id)); }

// The tables a revision's deletion takes along, in the order they are logged.
constexpr std::string_view kCascaded[] = {"version_drawings", "plan_pins", "plan_markup_elements"};

}  // namespace

Version get_version(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(
      "SELECT id, name, ordinal, status, presentation_id, note, created_at, updated_at FROM versions "
      "WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  return map_version(st);
}

std::vector<Version> list_versions(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT id, name, ordinal, status, presentation_id, note, created_at, updated_at FROM versions "
                        "WHERE deleted_at IS NULL ORDER BY ordinal ASC",
                        map_version);
}

Version create_version(dispatch::Write& w, const std::optional<std::string>& name) {
  // Counts on from the highest live ordinal: live ordinals 1, 2 and 4 give 5, and no live revision
  // gives 1. Gaps are not filled, but the number of a deleted last revision is used again.
  const int64_t ordinal =
      w.conn.query_int("SELECT COALESCE(MAX(ordinal), 0) + 1 FROM versions WHERE deleted_at IS NULL");
  const std::string trimmed = name ? std::string(trim(*name)) : std::string();
  // A missing name and one of blanks only are treated alike: with ordinal 5 the revision is stored
  // as "V5".
  const std::string stored = trimmed.empty() ? "V" + std::to_string(ordinal) : trimmed;
  // The new revision starts on the presentation of the active one. If the active id is unset, or
  // names a deleted revision, the default presentation is used. The new revision is not made
  // active here.
  std::optional<std::string> presentation = w.conn.query_opt_text(
      "SELECT presentation_id FROM versions WHERE deleted_at IS NULL AND id = "
      "(SELECT value FROM meta WHERE key = 'active_version_id')");
  if (!presentation) presentation = presentations::resolve_default_presentation_id(w.conn);
  const std::string id = new_uuid();
  w.conn.execute(
      "INSERT INTO versions (id, name, ordinal, status, presentation_id, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, 'current', ?4, ?5, ?5, 'solo')",
      id, stored, ordinal, presentation, w.now());
  Version created = get_version(w.conn, id);
  w.log(kTable, id, "insert");
  return created;
}

Version rename_version(dispatch::Write& w, std::string_view id, std::string_view new_name) {
  // A stored name that cannot be read is no revision to rename either.
  const auto old_name =
      rules::find_text(w.conn, "SELECT name FROM versions WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!old_name) throw not_found(id);
  const std::string trimmed = rules::require_name(new_name, "revision name cannot be empty");
  if (w.conn.execute("UPDATE versions SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", trimmed,
                     w.now(), id) == 0)
    throw not_found(id);
  Version renamed = get_version(w.conn, id);
  w.log(kTable, id, "update", "name", dispatch::json_text(*old_name), dispatch::json_text(new_name));
  return renamed;
}

Version set_active_version(db::Connection& conn, std::string_view id) {
  // Looked up before any meta write, so an unknown or deleted id throws and leaves the active keys
  // as they were.
  const Version chosen = get_version(conn, id);
  db::meta_set(conn, "active_version_id", id);
  // When the revision has no presentation, or a deleted one, the active presentation and scheme
  // keep their previous values.
  if (chosen.presentation_id &&
      conn.query_int("SELECT EXISTS (SELECT 1 FROM presentations WHERE id = ?1 AND deleted_at IS NULL)",
                     *chosen.presentation_id) != 0) {
    db::meta_set(conn, "active_presentation_id", *chosen.presentation_id);
    std::optional<std::string> scheme;
    try {
      scheme = presentations::query_first_room_scheme(conn, *chosen.presentation_id);
    } catch (const db::NoRowsError&) {
    }
    if (scheme) db::meta_set(conn, "active_scheme_id", *scheme);
  }
  return get_version(conn, id);
}

void delete_version(dispatch::Write& w, std::string_view id) {
  // Checked before the id, so in a project with one revision even an unknown id gets this message.
  // It also guarantees that a live revision remains for the hand-over below.
  if (w.conn.query_int("SELECT COUNT(*) FROM versions WHERE deleted_at IS NULL") < 2)
    throw AppError::invalid("Cannot delete the last revision - every project needs at least one.");
  if (w.conn.query_int("SELECT EXISTS (SELECT 1 FROM versions WHERE id = ?1 AND deleted_at IS NULL)", id) == 0)
    throw not_found(id);
  w.conn.execute("UPDATE versions SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  // Pages are removed for good, while the drawings they belong to are only soft-deleted in the
  // loop below.
  w.conn.execute(
      "DELETE FROM drawing_pages WHERE version_drawing_id IN (SELECT id FROM version_drawings WHERE version_id = ?1)",
      id);
  for (std::string_view table : kCascaded) {
    const std::string t(table);
    // Collected before the UPDATE, since afterwards no row would match deleted_at IS NULL and the
    // log would have nothing to name. Each table gets one log row, with "*" as the id and the ids
    // as a JSON array; a table without live rows gets none.
    auto ids = db::query_rows(
        w.conn, "SELECT id FROM " + t + " WHERE version_id = ?1 AND deleted_at IS NULL",
        [](const db::Statement& st) { return st.get_text(0); }, id);
    if (ids.empty()) continue;
    w.conn.execute("UPDATE " + t + " SET deleted_at = ?1, updated_at = ?1 WHERE version_id = ?2", w.now(), id);
    w.log(table, "*", "delete", std::nullopt, std::nullopt, dispatch::compact_json(Json(ids)));
  }
  // Works only after the soft-delete above, which keeps the deleted revision out of the search.
  // With ordinals 1, 2 and 3 and the first one active, deleting it activates 2, along with its
  // presentation and scheme.
  if (db::meta_get(w.conn, "active_version_id") == std::optional<std::string>(std::string(id)))
    set_active_version(w.conn, query_first_version_id(w.conn));
  w.log(kTable, id, "delete");
}

// Returns the number of rows changed: 0 when no active revision is set or the stored id names a
// deleted one. The presentation id is not looked up here.
int64_t set_active_version_presentation(db::Connection& conn, std::string_view presentation_id, std::string_view now) {
  return conn.execute(
      "UPDATE versions SET presentation_id = ?1, updated_at = ?2 WHERE deleted_at IS NULL AND id = "
      "(SELECT value FROM meta WHERE key = 'active_version_id')",
      presentation_id, now);
}

// Returns the stored id as it is, without checking that it still names a live revision.
std::string query_active_version_id(db::Connection& conn) {
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_version_id'");
}

std::string query_first_version_id(db::Connection& conn) {
  return conn.query_text("SELECT id FROM versions WHERE deleted_at IS NULL ORDER BY ordinal ASC LIMIT 1");
}

}  // namespace mosk::versions

MOSK_JSON_RECORD_INSTANCE(mosk::versions::Version)
