/*
 * Reads the presentation tables into records. Each record type has a column list and a mapper that
 * reads by index, so the order of the two must change together. The get functions go through one()
 * and throw db::NoRowsError for a missing or soft-deleted row, while the list functions return an
 * empty vector when nothing matches. The helpers at the end take table or column names as text and
 * serve the checks made before writes.
 */
#include "presentations/presenter/store.h"

namespace mosk::presenter {

// Needs the table aliased as s, because the subqueries refer to s.id. The two counts cover live
// rows only and are read at indexes 5 and 6.
const char* const kSetColumns =
    "s.id, s.label, s.position, s.created_at, s.updated_at, "
    "(SELECT COUNT(*) FROM presentation_subjects ps WHERE ps.set_id = s.id AND ps.deleted_at IS NULL), "
    "(SELECT COUNT(*) FROM presentation_versions pv WHERE pv.set_id = s.id AND pv.deleted_at IS NULL)";
const char* const kSubjectColumns = "id, label, position, set_id, group_id, created_at, updated_at";
const char* const kVersionColumns =
    "id, label, position, set_id, group_id, amount, currency, paid, made_by, delivered_on, created_at, updated_at";
const char* const kCellColumns = "id, subject_id, version_id, image_hash, status, note, created_at, updated_at";
const char* const kGroupColumns =
    "id, set_id, axis, label, position, collapsed, row_group_id, created_at, updated_at";

namespace {

// Runs a query that is expected to give one row and maps the first. The mapping happens while the
// statement still stands on that row.
template <class Map, class... A>
auto one(db::Connection& conn, const std::string& sql, Map map, const A&... args) {
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  if (!st.step()) throw db::NoRowsError();
  return map(st);
}

// Joins the column list to a tail that starts at FROM. Values do not belong in the tail: callers
// leave ?1 and ?2 there and bind them.
std::string select(const char* columns, std::string_view rest) {
  return std::string("SELECT ") + columns + " " + std::string(rest);
}

}  // namespace

PresentationSet map_set(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), st.get_double(2), st.get_text(3),
          st.get_text(4), st.get_int(5),  st.get_int(6)};
}

PresentationSubject map_subject(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1),     st.get_double(2), st.get_text(3),
          st.get_opt_text(4), st.get_text(5), st.get_text(6)};
}

// Set, group, amount, currency, maker and delivery date may be NULL and become empty optionals.
// The position is read as an integer, unlike that of sets, subjects and groups, and any nonzero
// paid value counts as true.
PresentationVersion map_version(const db::Statement& st) {
  return {st.get_text(0),       st.get_text(1),       st.get_int(2),        st.get_opt_text(3),
          st.get_opt_text(4),   st.get_opt_double(5), st.get_opt_text(6),   st.get_int(7) != 0,
          st.get_opt_text(8),   st.get_opt_text(9),   st.get_text(10),      st.get_text(11)};
}

PresentationCell map_cell(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1),     st.get_text(2), st.get_text(3),
          st.get_text(4), st.get_opt_text(5), st.get_text(6), st.get_text(7)};
}

PresentationGroup map_group(const db::Statement& st) {
  return {st.get_text(0),     st.get_text(1), st.get_text(2), st.get_text(3), st.get_double(4),
          st.get_int(5) != 0, st.get_opt_text(6), st.get_text(7), st.get_text(8)};
}

PresentationSet get_set(db::Connection& conn, std::string_view id) {
  return one(conn, select(kSetColumns, "FROM presentation_sets s WHERE s.id = ?1 AND s.deleted_at IS NULL"), map_set,
             id);
}

// Rows with equal positions are ordered by creation time, as in the other ordered lists here.
std::vector<PresentationSet> list_sets(db::Connection& conn) {
  return db::query_rows(
      conn, select(kSetColumns, "FROM presentation_sets s WHERE s.deleted_at IS NULL ORDER BY s.position, s.created_at"),
      map_set);
}

PresentationSubject get_subject(db::Connection& conn, std::string_view id) {
  return one(conn, select(kSubjectColumns, "FROM presentation_subjects WHERE id = ?1 AND deleted_at IS NULL"),
             map_subject, id);
}

std::vector<PresentationSubject> list_subjects(db::Connection& conn, std::string_view set_id) {
  return db::query_rows(conn,
                        select(kSubjectColumns,
                               "FROM presentation_subjects WHERE set_id = ?1 AND deleted_at IS NULL "
                               "ORDER BY position, created_at"),
                        map_subject, set_id);
}

// Covers every set at once, so subjects of different sets interleave by position. Whether the set
// itself is live is not checked.
std::vector<PresentationSubject> list_all_subjects(db::Connection& conn) {
  return db::query_rows(
      conn, select(kSubjectColumns, "FROM presentation_subjects WHERE deleted_at IS NULL ORDER BY position, created_at"),
      map_subject);
}

PresentationVersion get_version(db::Connection& conn, std::string_view id) {
  return one(conn, select(kVersionColumns, "FROM presentation_versions WHERE id = ?1 AND deleted_at IS NULL"),
             map_version, id);
}

std::vector<PresentationVersion> list_versions(db::Connection& conn, std::string_view set_id) {
  return db::query_rows(conn,
                        select(kVersionColumns,
                               "FROM presentation_versions WHERE set_id = ?1 AND deleted_at IS NULL "
                               "ORDER BY position, created_at"),
                        map_version, set_id);
}

PresentationCell get_cell(db::Connection& conn, std::string_view id) {
  return one(conn, select(kCellColumns, "FROM presentation_cells WHERE id = ?1 AND deleted_at IS NULL"), map_cell, id);
}

// Cells have no set column in this schema's cell list, so the set is reached through the subject,
// and cells of a deleted subject drop out. The cell's round is not checked. The columns are
// spelled out with pc. because names such as id exist in both joined tables; their order must
// still match map_cell. No order is promised.
std::vector<PresentationCell> list_cells(db::Connection& conn, std::string_view set_id) {
  return db::query_rows(conn,
                        "SELECT pc.id, pc.subject_id, pc.version_id, pc.image_hash, pc.status, pc.note, "
                        "pc.created_at, pc.updated_at FROM presentation_cells pc "
                        "JOIN presentation_subjects ps ON ps.id = pc.subject_id "
                        "WHERE ps.set_id = ?1 AND ps.deleted_at IS NULL AND pc.deleted_at IS NULL",
                        map_cell, set_id);
}

PresentationGroup get_group(db::Connection& conn, std::string_view id) {
  return one(conn, select(kGroupColumns, "FROM presentation_groups WHERE id = ?1 AND deleted_at IS NULL"), map_group,
             id);
}

// Column groups hang under a row group; any other axis hangs directly under the set.
std::string_view group_parent_column(std::string_view axis) {
  return axis == "column" ? "row_group_id" : "set_id";
}

std::vector<PresentationGroup> list_groups(db::Connection& conn, std::string_view parent_id, std::string_view axis) {
  // The parent column depends on the axis and cannot be a bound parameter, so it is put into the
  // text; the parent id and the axis are bound.
  const std::string where = "FROM presentation_groups WHERE " + std::string(group_parent_column(axis)) +
                            " = ?1 AND axis = ?2 AND deleted_at IS NULL ORDER BY position, created_at";
  return db::query_rows(conn, select(kGroupColumns, where), map_group, parent_id, axis);
}

// Table and column go into the SQL as they are, since names cannot be bound. They must be
// constants from the code, never user input; `value` is bound. The ids come in no particular
// order.
std::vector<std::string> live_ids(db::Connection& conn, std::string_view table, std::string_view column,
                                  std::string_view value) {
  const std::string sql = "SELECT id FROM " + std::string(table) + " WHERE " + std::string(column) +
                          " = ?1 AND deleted_at IS NULL";
  return db::query_rows(conn, sql, [](const db::Statement& st) { return st.get_text(0); }, value);
}

// False for an unknown id as well as for a deleted one; callers cannot tell the two apart.
bool is_live(db::Connection& conn, std::string_view table, std::string_view id) {
  return conn.query_int("SELECT COUNT(*) FROM " + std::string(table) + " WHERE id = ?1 AND deleted_at IS NULL", id) > 0;
}

// `column` picks the owner's side, for example "version_id" to count the live cells of a round.
// Like the names above, it must be a constant from the code.
int64_t live_cells_of(db::Connection& conn, std::string_view column, std::string_view owner_id) {
  return conn.query_int(
      "SELECT COUNT(*) FROM presentation_cells WHERE " + std::string(column) + " = ?1 AND deleted_at IS NULL",
      owner_id);
}

}  // namespace mosk::presenter
