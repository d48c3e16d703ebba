/*
 * Finds the cover in two steps: an image hash, looked up in the products and then in the
 * alternative images, and after it the bytes stored under that hash. Both helpers turn a database
 * error into none, so a failed query leads to the next fallback.
 */
#include "recent/cover.h"

#include <string>

namespace mosk::recent {

namespace {

std::optional<std::string> first_text(db::Connection& conn, std::string_view sql) {
  try {
    return conn.query_opt_text(sql);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> first_blob(db::Connection& conn, std::string_view sql, const std::string& hash) {
  try {
    auto st = conn.prepare(sql);
    st.bind(1, hash);
    if (!st.step() || st.is_null(0)) return std::nullopt;
    return st.get_blob(0);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> cover_image_bytes(db::Connection& conn) {
  // Soft-deleted rows count too: the cover is the project's first picture
  // as stored, whatever became of the product since.
  auto hash = first_text(conn,
                         "SELECT image_hash FROM products WHERE image_hash IS NOT NULL ORDER BY position, rowid LIMIT 1");
  if (!hash) hash = first_text(conn, "SELECT hash FROM alternative_images ORDER BY rowid LIMIT 1");
  if (!hash) return std::nullopt;
  auto bytes = first_blob(conn, "SELECT bytes FROM images WHERE hash = ?1 AND kind = 'original' LIMIT 1", *hash);
  // Only the kind is relaxed here; the hash stays, so a hash without stored bytes gives none and
  // no other picture is tried.
  if (!bytes) bytes = first_blob(conn, "SELECT bytes FROM images WHERE hash = ?1 LIMIT 1", *hash);
  return bytes;
}

}  // namespace mosk::recent
