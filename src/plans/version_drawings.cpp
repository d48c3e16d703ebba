/*
 * Records which file shows a drawing in a version, and caches the rasters of that file's pages.
 * attach_version_drawing looks up the live row of the pair and either replaces its file, dropping
 * the cached pages, or inserts a new row; set_drawing_page then fills the cache page by page. The
 * two tables differ in kind: version drawings are logged and filtered on deleted_at, while page
 * rows are simply removed and rewritten without a log. Page rows hang on the version drawing's id,
 * which stays the same when the file is replaced.
 */
#include "plans/version_drawings.h"

#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::plans {

namespace {

// The row readers below take columns by number, so the order here must match theirs: page_count is
// column 5 of this list. Both lists end in a space so that sql() can append a clause.
constexpr std::string_view kSelectVersionDrawing =
    "SELECT id, version_id, drawing_id, asset_hash, source_format, page_count, created_at, updated_at "
    "FROM version_drawings ";
constexpr std::string_view kSelectPage =
    "SELECT id, version_drawing_id, page_index, render_hash, width, height, created_at, updated_at "
    "FROM drawing_pages ";

VersionDrawing version_drawing_from_row(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
          st.get_text(4), st.get_int(5),  st.get_text(6), st.get_text(7)};
}

// render_hash, width and height may be NULL and are read as optionals, so an unrecorded size stays
// distinct from 0.
DrawingPage page_from_row(const db::Statement& st) {
  return {st.get_text(0),    st.get_text(1),    st.get_int(2),  st.get_opt_text(3),
          st.get_opt_int(4), st.get_opt_int(5), st.get_text(6), st.get_text(7)};
}

std::string sql(std::string_view select, std::string_view rest) { return std::string(select) + std::string(rest); }

// Decides between replacing and inserting in attach_version_drawing. A deleted row is not found
// here, so its pair takes the insert path.
std::optional<std::string> live_pair_id(db::Connection& conn, std::string_view version_id,
                                        std::string_view drawing_id) {
  return conn.query_opt_text(
      "SELECT id FROM version_drawings WHERE version_id = ?1 AND drawing_id = ?2 AND deleted_at IS NULL", version_id,
      drawing_id);
}

}  // namespace

std::vector<VersionDrawing> list_version_drawings(db::Connection& conn, std::string_view version_id) {
  return db::query_rows(conn, sql(kSelectVersionDrawing, "WHERE version_id = ?1 AND deleted_at IS NULL "
                                                         "ORDER BY created_at ASC"),
                        version_drawing_from_row, version_id);
}

std::optional<VersionDrawing> get_version_drawing(db::Connection& conn, std::string_view version_id,
                                                  std::string_view drawing_id) {
  // Reads a list instead of using db::query_row, because having no file for the pair is a normal
  // answer here and not an error. The pair is unique, so the first row is the only one.
  auto rows = db::query_rows(
      conn, sql(kSelectVersionDrawing, "WHERE version_id = ?1 AND drawing_id = ?2 AND deleted_at IS NULL"),
      version_drawing_from_row, version_id, drawing_id);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

VersionDrawing attach_version_drawing(dispatch::Write& w, std::string_view version_id, std::string_view drawing_id,
                                      std::string_view asset_hash, std::string_view source_format,
                                      int64_t page_count) {
  // Both checks come before the lookup, so a refused call leaves the current file and its cached
  // pages as they were.
  if (source_format != "image" && source_format != "pdf")
    throw AppError::invalid("unknown source_format: " + std::string(source_format));
  if (page_count < 1) throw AppError::invalid("page_count must be >= 1");
  std::optional<std::string> id = live_pair_id(w.conn, version_id, drawing_id);
  // Kept apart from id, which holds a value after either branch and could no longer tell the log
  // which one ran.
  const bool replacing = id.has_value();
  if (replacing) {
    w.conn.execute(
        "UPDATE version_drawings SET asset_hash = ?1, source_format = ?2, page_count = ?3, updated_at = ?4 "
        "WHERE id = ?5",
        asset_hash, source_format, page_count, w.now(), *id);
    // A new file makes every cached raster stale, whatever the file is.
    w.conn.execute("DELETE FROM drawing_pages WHERE version_drawing_id = ?1", *id);
  } else {
    id = new_uuid();
    w.conn.execute(
        "INSERT INTO version_drawings (id, version_id, drawing_id, asset_hash, source_format, page_count, "
        "created_at, updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, 'solo')",
        *id, version_id, drawing_id, asset_hash, source_format, page_count, w.now());
  }
  // Read back by id after either branch, so a replaced row returns its original created_at along
  // with the new file fields.
  VersionDrawing stored = db::query_row(w.conn, sql(kSelectVersionDrawing, "WHERE id = ?1 AND deleted_at IS NULL"),
                                        version_drawing_from_row, *id);
  // One entry covers the whole attachment; the removed page rows get none of their own.
  w.log("version_drawings", *id, replacing ? "update" : "insert");
  return stored;
}

std::vector<DrawingPage> list_drawing_pages(db::Connection& conn, std::string_view version_drawing_id) {
  // Pages without a recorded raster have no row. With pages 0 and 2 cached out of five, the result
  // has two entries and the second is page 2, so callers must go by page_index and not by place in
  // the list.
  return db::query_rows(conn, sql(kSelectPage, "WHERE version_drawing_id = ?1 ORDER BY page_index ASC"),
                        page_from_row, version_drawing_id);
}

// Works on a bare connection, not a Write, so the caller supplies the timestamp.
DrawingPage set_drawing_page(db::Connection& conn, std::string_view version_drawing_id, int64_t page_index,
                             const std::optional<std::string>& render_hash, std::optional<int64_t> width,
                             std::optional<int64_t> height, const std::string& now) {
  if (page_index < 0) throw AppError::invalid("page_index must be >= 0");
  // Looking the row up first lets a repeated rendering keep its id and created_at. After
  // attach_version_drawing has replaced the file the rows are gone, and the same page index gets a
  // new id.
  std::optional<std::string> id = conn.query_opt_text(
      "SELECT id FROM drawing_pages WHERE version_drawing_id = ?1 AND page_index = ?2", version_drawing_id,
      page_index);
  if (id) {
    // The three raster fields are written together: passing a new hash with no width also erases
    // the old width.
    conn.execute("UPDATE drawing_pages SET render_hash = ?1, width = ?2, height = ?3, updated_at = ?4 WHERE id = ?5",
                 render_hash, width, height, now, *id);
  } else {
    id = new_uuid();
    conn.execute(
        "INSERT INTO drawing_pages (id, version_drawing_id, page_index, render_hash, width, height, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
        *id, version_drawing_id, page_index, render_hash, width, height, now);
  }
  return db::query_row(conn, sql(kSelectPage, "WHERE id = ?1"), page_from_row, *id);
}

}  // namespace mosk::plans

MOSK_JSON_RECORD_INSTANCE(mosk::plans::VersionDrawing)
MOSK_JSON_RECORD_INSTANCE(mosk::plans::DrawingPage)
