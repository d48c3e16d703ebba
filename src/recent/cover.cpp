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
  auto hash = first_text(conn,
                         "SELECT image_hash FROM products WHERE image_hash IS NOT NULL AND deleted_at IS NULL "
                         "ORDER BY position, rowid LIMIT 1");
  if (!hash) {
    hash = first_text(conn,
                      "SELECT ai.hash FROM alternative_images ai "
                      "JOIN alternatives a ON a.id = ai.alt_id AND a.deleted_at IS NULL "
                      "JOIN products p ON p.id = a.product_id AND p.deleted_at IS NULL "
                      "ORDER BY ai.rowid LIMIT 1");
  }
  if (!hash) return std::nullopt;
  auto bytes = first_blob(conn, "SELECT bytes FROM images WHERE hash = ?1 AND kind = 'original' LIMIT 1", *hash);
  if (!bytes) bytes = first_blob(conn, "SELECT bytes FROM images WHERE hash = ?1 LIMIT 1", *hash);
  return bytes;
}

}  // namespace mosk::recent
