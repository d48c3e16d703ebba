/*
 * Keeps the rows of color_swatches. A colour is first brought to one spelling, and a new row is
 * inserted only when no saved row has that spelling. Adding and renaming write first and then read
 * the row back by id, so callers get what the table holds. The caller supplies the timestamp as
 * `now`, and also any transaction that a reorder's several updates need to succeed or fail
 * together.
 */
#include "swatches/swatches.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/debug_text.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::swatches {

namespace {

// read_swatch takes these columns by index, so a change of order here needs the same change there.
#define SWATCH_COLUMNS "id, hex, name, position, created_at, updated_at"

ColorSwatch read_swatch(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), st.get_opt_text(2), st.get_double(3), st.get_text(4), st.get_text(5)};
}

template <class... A>
std::vector<ColorSwatch> query_swatches(db::Connection& conn, std::string_view sql, const A&... args) {
  return db::query_rows(conn, sql, read_swatch, args...);
}

ColorSwatch get_swatch(db::Connection& conn, std::string_view id) {
  auto found = query_swatches(conn, "SELECT " SWATCH_COLUMNS " FROM color_swatches WHERE id = ?1", id);
  // An id without a row throws here, because front() on an empty vector is undefined.
  if (found.empty()) throw db::NoRowsError();
  return std::move(found.front());
}

std::optional<std::string> optional_name(const std::optional<std::string>& name) {
  if (!name || rules::is_blank(*name)) return std::nullopt;
  return std::string(trim(*name));
}

AppError not_found(std::string_view id) { return AppError::invalid("color swatch not found: " + std::string(id)); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string normalize_hex(std::string_view hex) {
  std::string_view digits = trim(hex);
  // Only one "#" is dropped: "##abc" leaves "#abc", whose four characters fail the length test.
  if (digits.starts_with('#')) digits.remove_prefix(1);
  bool ok = (digits.size() == 3 || digits.size() == 6);
  for (char c : digits) ok = ok && is_hex_digit(c);
  if (!ok) throw AppError::invalid("color_swatches: not a valid hex color: " + debug_quote(hex));
  std::string out = "#";
  for (char c : digits) {
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    // Three digits are each doubled, so "#F0a" gives "#ff00aa"; six digits are copied once each.
    out.append(digits.size() == 3 ? 2 : 1, lower);
  }
  return out;
}

std::vector<ColorSwatch> list_swatches(db::Connection& conn) {
  return query_swatches(conn, "SELECT " SWATCH_COLUMNS " FROM color_swatches ORDER BY position ASC, created_at ASC");
}

ColorSwatch add_swatch(db::Connection& conn, std::string_view hex, const std::optional<std::string>& name,
                       std::string_view now) {
  const std::string normal = normalize_hex(hex);
  auto saved = query_swatches(conn, "SELECT " SWATCH_COLUMNS " FROM color_swatches WHERE hex = ?1", normal);
  // For a colour already saved, the given name and `now` are ignored.
  if (!saved.empty()) return std::move(saved.front());
  const std::string id = new_uuid();
  // COALESCE makes an empty table count as 0, so the first swatch gets 1; after positions 1 and 4
  // the next gets 5.
  conn.execute(
      "INSERT INTO color_swatches (id, hex, name, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(position), 0) + 1 FROM color_swatches), ?4, ?4)",
      id, normal, optional_name(name), now);
  return get_swatch(conn, id);
}

ColorSwatch rename_swatch(db::Connection& conn, std::string_view id, const std::optional<std::string>& name,
                          std::string_view now) {
  // The count of changed rows reveals an unknown id, so no lookup is needed beforehand.
  if (conn.execute("UPDATE color_swatches SET name = ?1, updated_at = ?2 WHERE id = ?3", optional_name(name), now,
                   id) == 0)
    throw not_found(id);
  return get_swatch(conn, id);
}

void delete_swatch(db::Connection& conn, std::string_view id) {
  if (conn.execute("DELETE FROM color_swatches WHERE id = ?1", id) == 0) throw not_found(id);
}

std::vector<ColorSwatch> reorder_swatches(db::Connection& conn, const std::vector<std::string>& ordered_ids,
                                          std::string_view now) {
  const auto saved =
      db::query_rows(conn, "SELECT id FROM color_swatches", [](const db::Statement& st) { return st.get_text(0); });
  // Checked before the first update, so a refused list changes nothing. For the ids b, a, b the
  // loop writes b as 1, a as 2, then b as 3.
  rules::check_id_set("color_swatches_reorder", saved, ordered_ids);
  for (size_t i = 0; i < ordered_ids.size(); ++i)
    conn.execute("UPDATE color_swatches SET position = ?1, updated_at = ?2 WHERE id = ?3", static_cast<double>(i + 1),
                 now, ordered_ids[i]);
  return list_swatches(conn);
}

}  // namespace mosk::swatches

MOSK_JSON_RECORD_INSTANCE(mosk::swatches::ColorSwatch)
