/*
 * Writes and reads filed_assets rows for the shelf. create and dismiss work inside a library write
 * that the caller has already begun and take their times from it, while list needs just a
 * connection. create stores the kind as it comes, so a kind from outside has to pass require_kind
 * first. list and asset_from_row share one column order, and a live row is one whose dismissed_at
 * is NULL.
 */
#include "library/catalog/filed_assets.h"

#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::library::catalog::filed_assets {

namespace {

// Reads by position: the SELECT in list must name its columns in the order of FiledAssetRow's
// fields.
FiledAssetRow asset_from_row(const db::Statement& st) {
  return FiledAssetRow{st.get_text(0), st.get_text(1),     st.get_text(2), st.get_opt_text(3),
                       st.get_text(4), st.get_opt_text(5), st.get_text(6), st.get_text(7)};
}

}  // namespace

void require_kind(std::string_view kind) {
  if (kind != "product" && kind != "alternative" && kind != "image")
    throw AppError::invalid("unknown filed asset kind: " + std::string(kind));
}

FiledAssetRow create(dispatch::Write& w, const std::string& kind, const std::string& name,
                     const std::optional<std::string>& image_hash, const std::string& data,
                     const std::optional<std::string>& source_note) {
  FiledAssetRow row{"asset_" + new_uuid(), kind, name, image_hash, data, source_note, w.now(), w.now()};
  // ?7 fills both time columns, so a new row starts with created_at equal to updated_at.
  w.conn.execute(
      "INSERT INTO filed_assets (id, kind, name, image_hash, data, source_note, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      row.id, row.kind, row.name, row.image_hash, row.data, row.source_note, row.created_at);
  return row;
}

std::string contains_pattern(std::string_view query) {
  std::string pattern = "%";
  for (char c : query) {
    // The query 5%_a becomes %5\%\_a%. The backslash is escaped too, or one typed by the user
    // would escape the character after it.
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  // An empty query gives %%, which matches every name.
  return pattern + "%";
}

std::vector<FiledAssetRow> list(db::Connection& conn, const std::optional<std::string>& kind,
                                const std::optional<std::string>& query) {
  // The conditions are left out rather than switched off with "?1 IS NULL OR",
  // so that a kind given meets the partial index (kind, created_at DESC) and
  // the rows come in order without a sort.
  std::string sql =
      "SELECT id, kind, name, image_hash, data, source_note, created_at, updated_at"
      " FROM filed_assets WHERE dismissed_at IS NULL";
  if (kind) sql += " AND kind = ?1";
  // The placeholder numbers are fixed, so the name pattern stays ?2 when no kind is given. The two
  // binds below must follow the same conditions as these.
  if (query) sql += " AND name LIKE ?2 ESCAPE '\\'";
  sql += " ORDER BY created_at DESC";
  auto st = conn.prepare(sql);
  if (kind) st.bind(1, *kind);
  if (query) st.bind(2, contains_pattern(*query));
  std::vector<FiledAssetRow> rows;
  while (st.step()) rows.push_back(asset_from_row(st));
  return rows;
}

void dismiss(dispatch::Write& w, const std::string& id) {
  w.conn.execute("UPDATE filed_assets SET dismissed_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
}

}  // namespace mosk::library::catalog::filed_assets

MOSK_JSON_RECORD_INSTANCE(mosk::library::catalog::filed_assets::FiledAssetRow)
