/*
 * Stores one drawing ratio per attachment page and reads it back. Setting a ratio validates it,
 * upserts the row, then reads it again, so the returned and logged values are those in the
 * database.
 */
#include "byggesak/overlays/page_scale.h"

#include <cmath>

#include "error/app_error.h"
#include "util/ids.h"
#include "util/number_text.h"

namespace mosk::byggesak::overlays::page_scale {

namespace {

ByggesakPageScale page_scale_from_row(const db::Statement& st) {
  return ByggesakPageScale{st.get_text(0), st.get_text(1), st.get_int(2), st.get_double(3), st.get_text(4),
                           st.get_text(5)};
}

}  // namespace

std::optional<ByggesakPageScale> get(db::Connection& conn, std::string_view attachment_id, int64_t page_index) {
  // One step is enough: the upsert's conflict target requires the pair of attachment and page to
  // be unique.
  auto st = conn.prepare(
      "SELECT id, attachment_id, page_index, ratio, created_at, updated_at FROM byggesak_page_scale "
      "WHERE attachment_id = ?1 AND page_index = ?2");
  st.bind_all(attachment_id, page_index);
  if (!st.step()) return std::nullopt;
  return page_scale_from_row(st);
}

ByggesakPageScale set_page_scale(dispatch::Write& w, std::string_view attachment_id, int64_t page_index,
                                 double ratio) {
  // Negative zero compares equal to 0 and is refused with its sign shown.
  if (!std::isfinite(ratio) || !(ratio > 0))
    throw AppError::invalid("byggesak_page_scale: ratio must be a positive, finite number (got " +
                            format_float_display(ratio) + ")");
  std::optional<ByggesakPageScale> existing = get(w.conn, attachment_id, page_index);
  // The stored id is reused when the page has a row; a fresh one matters only for a first insert.
  std::string id = existing ? existing->id : new_uuid();
  // A page set to 100 and later to 200 keeps its id and created_at; only ratio and updated_at take
  // the values from excluded, the row that could not be inserted.
  w.conn.execute(
      "INSERT INTO byggesak_page_scale (id, attachment_id, page_index, ratio, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) "
      "ON CONFLICT(attachment_id, page_index) DO UPDATE SET ratio = excluded.ratio, updated_at = excluded.updated_at",
      id, attachment_id, page_index, ratio, w.now());
  std::optional<ByggesakPageScale> stored = get(w.conn, attachment_id, page_index);
  if (!stored) throw AppError::invalid("byggesak_page_scale: row vanished immediately after its own upsert");
  w.log("byggesak_page_scale", stored->id, "update", std::nullopt, std::nullopt, format_float_display(stored->ratio));
  return *stored;
}

}  // namespace mosk::byggesak::overlays::page_scale
