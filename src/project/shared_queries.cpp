/*
 * Answers small lookups with one SELECT each on the connection passed in, and keeps no state
 * between calls. Whole rows are prepared, stepped and read by column index, while single values go
 * through the connection's query helpers with the parameters bound in the order ?1, ?2. Lookups of
 * the active ids read the meta table and the others read the tables themselves. The MIN and MAX
 * queries turn an empty set into 0 inside the SQL, so a caller cannot tell it from a real 0.
 */
#include "project/shared_queries.h"

#include <charconv>

namespace mosk::project {

namespace {

// A signed 32-bit decimal with an optional leading sign; 0 otherwise.
int32_t parse_i32(std::string_view s) {
  // std::from_chars accepts a leading minus but no plus, so a plus is taken off first.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Without this check "+-5" would lose its plus and parse as -5.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0;
  }
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "12a" stops at the "a" and gives 0, as do an empty text and
  // 2147483648, which is one past the range.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

Project read_project(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, name, description, client_name, currency, language, cover_image_id, created_at, updated_at, "
      "updated_by, vat_rate_pct, markup_pct, contingency_pct FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!st.step()) throw db::NoRowsError();
  Project p;
  // The indexes follow the column order of the SELECT, so a column added in the middle shifts all
  // the reads after it. Description, client name and cover image are read as optional because they
  // may be NULL.
  p.id = st.get_text(0);
  p.name = st.get_text(1);
  p.description = st.get_opt_text(2);
  p.client_name = st.get_opt_text(3);
  p.currency = st.get_text(4);
  p.language = st.get_text(5);
  p.cover_image_id = st.get_opt_text(6);
  p.created_at = st.get_text(7);
  p.updated_at = st.get_text(8);
  p.updated_by = st.get_text(9);
  p.vat_rate_pct = st.get_double(10);
  p.markup_pct = st.get_double(11);
  p.contingency_pct = st.get_double(12);
  return p;
}

ProjectMeta read_project_meta(db::Connection& conn) {
  ProjectMeta m;
  auto st = conn.prepare("SELECT key, value FROM meta");
  // One pass over the whole table; keys not named below, such as active_scheme_id, are skipped.
  while (st.step()) {
    std::string key = st.get_text(0);
    std::string value = st.get_text(1);
    if (key == "schema_version") m.schema_version = parse_i32(value);
    else if (key == "file_id") m.file_id = std::move(value);
    else if (key == "created_at") m.created_at = std::move(value);
    else if (key == "updated_at") m.updated_at = std::move(value);
    else if (key == "app_version_created") m.app_version_created = std::move(value);
    else if (key == "app_version_modified") m.app_version_modified = std::move(value);
  }
  return m;
}

}  // namespace mosk::project

namespace mosk::presentations {

std::string query_active_presentation_id(db::Connection& conn) {
  // The id is returned as stored: nothing here checks that it still names a live presentation.
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_presentation_id'");
}

std::string query_first_presentation_id(db::Connection& conn) {
  return conn.query_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

std::string query_first_room_scheme(db::Connection& conn, std::string_view presentation_id) {
  // No deleted_at filter here, unlike the lookup above: each mapping of the presentation counts,
  // and the oldest gives the scheme.
  return conn.query_text(
      "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = ?1 ORDER BY created_at ASC LIMIT 1",
      presentation_id);
}

PresentationRoom query_presentation_room(db::Connection& conn, std::string_view presentation_id,
                                         std::string_view room) {
  auto st = conn.prepare(
      "SELECT id, presentation_id, room, scheme_id, created_at, updated_at FROM presentation_rooms "
      "WHERE presentation_id = ?1 AND room = ?2");
  st.bind_all(presentation_id, room);
  if (!st.step()) throw db::NoRowsError();
  // The values are passed by position, so the SELECT must list its columns in the order
  // PresentationRoom takes them.
  return {st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_text(4), st.get_text(5)};
}

}  // namespace mosk::presentations

namespace mosk::schemes {

std::string query_active_scheme_id(db::Connection& conn) {
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_scheme_id'");
}

std::string query_first_scheme_id(db::Connection& conn) {
  return conn.query_text(
      "SELECT id FROM schemes WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

std::string query_other_room_scheme(db::Connection& conn, std::string_view room, std::string_view skip_id) {
  // A scheme whose room is NULL is never found, because NULL = ?1 is not true in SQL.
  return conn.query_text(
      "SELECT id FROM schemes WHERE deleted_at IS NULL AND room = ?1 AND id <> ?2 "
      "ORDER BY position ASC, created_at ASC LIMIT 1",
      room, skip_id);
}

}  // namespace mosk::schemes

namespace mosk::versions {

std::string query_active_version_id(db::Connection& conn) {
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_version_id'");
}

std::string query_first_version_id(db::Connection& conn) {
  // Ordinal is the only sort key, so the order of two live versions with the same ordinal is left
  // to SQLite.
  return conn.query_text("SELECT id FROM versions WHERE deleted_at IS NULL ORDER BY ordinal ASC LIMIT 1");
}

}  // namespace mosk::versions

namespace mosk::tasks::items {

double query_max_top_level_position(db::Connection& conn, std::string_view list_id) {
  auto st = conn.prepare(
      "SELECT COALESCE(MAX(position), 0.0) FROM tasks "
      "WHERE list_id = ?1 AND parent_task_id IS NULL AND deleted_at IS NULL");
  st.bind(1, list_id);
  // An aggregate without GROUP BY yields one row even when no task matches, so the result of the
  // step is not tested. Positions 1.0 and 2.5 give 2.5; subtasks and deleted tasks do not count.
  st.step();
  return st.get_double(0);
}

}  // namespace mosk::tasks::items

namespace mosk::boards {

namespace {
// Both statements passed in must use ?1 for the board and ?2 for the layer, as the ids are bound
// in that order.
int64_t z_aggregate(db::Connection& conn, std::string_view sql, std::string_view board_id,
                    std::string_view layer_id) {
  return conn.query_int(sql, board_id, layer_id);
}
}  // namespace

// Items at -3 and 5 give -3, but items at 2 and 5 give 2: the 0 stands in only when there are no
// items.
int64_t query_min_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id) {
  return z_aggregate(conn,
                     "SELECT COALESCE(MIN(z_index), 0) FROM board_items WHERE board_id = ?1 AND layer_id = ?2 "
                     "AND parent_id IS NULL AND deleted_at IS NULL",
                     board_id, layer_id);
}

int64_t query_max_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id) {
  return z_aggregate(conn,
                     "SELECT COALESCE(MAX(z_index), 0) FROM board_items WHERE board_id = ?1 AND layer_id = ?2 "
                     "AND parent_id IS NULL AND deleted_at IS NULL",
                     board_id, layer_id);
}

}  // namespace mosk::boards
