/*
 * Orders an alternative's pictures purely by their position numbers: a new picture goes after the
 * highest, a new main picture below the lowest, and no other row is renumbered. Gaps and negative
 * positions are therefore normal. insert_alt_image does not choose a place itself; a caller that
 * wants the end asks next_image_position first, within the same write.
 */
#include "alternatives/media/gallery.h"

#include <limits>

#include "error/app_error.h"

namespace mosk::alt_metadata {

namespace {

// Positions are 32-bit in the interface's records; the arithmetic is done
// in 64 bits and refused rather than wrapped at the ends of the range.
int32_t checked_position(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw AppError::invalid("gallery position out of range: " + std::to_string(value));
  return static_cast<int32_t>(value);
}

}  // namespace

std::vector<records::AlternativeImage> list_alt_images(db::Connection& conn, std::string_view alt_id) {
  return db::query_rows(
      conn,
      "SELECT alt_id, hash, position, source_url, downloaded_at, retry_count FROM alternative_images "
      "WHERE alt_id = ?1 ORDER BY position ASC",
      [](const db::Statement& st) {
        // A single position or retry count outside 32 bits fails the whole list.
        return records::AlternativeImage{st.get_text(0),     st.get_text(1), checked_position(st.get_int(2)),
                                         st.get_opt_text(3), st.get_text(4), checked_position(st.get_int(5))};
      },
      alt_id);
}

int64_t insert_alt_image(db::Connection& conn, std::string_view alt_id, std::string_view hash, int32_t position,
                         const std::optional<std::string>& source_url, std::string_view now) {
  return conn.execute(
      "INSERT INTO alternative_images (alt_id, hash, position, source_url, downloaded_at, retry_count) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0) ON CONFLICT (alt_id, hash) DO NOTHING",
      alt_id, hash, static_cast<int64_t>(position), source_url, now);
}

int32_t next_image_position(db::Connection& conn, std::string_view alt_id) {
  // MAX over no rows is null, and null plus one stays null, which COALESCE turns into 0. Positions
  // -1, 0 and 1 give 2; a highest position of 2147483647 is refused.
  return checked_position(
      conn.query_int("SELECT COALESCE(MAX(position) + 1, 0) FROM alternative_images WHERE alt_id = ?1", alt_id));
}

int64_t set_main_image(db::Connection& conn, std::string_view alt_id, std::string_view hash) {
  const int64_t lowest =
      conn.query_int("SELECT COALESCE(MIN(position), 0) FROM alternative_images WHERE alt_id = ?1", alt_id);
  // With positions 0, 1 and 2 the chosen picture moves to -1, and the next one chosen to -2.
  // Choosing the current main picture again lowers it once more. The range is checked before the
  // update, so a failure leaves the gallery as it was.
  const int32_t position = checked_position(lowest - 1);
  return conn.execute("UPDATE alternative_images SET position = ?1 WHERE alt_id = ?2 AND hash = ?3",
                      static_cast<int64_t>(position), alt_id, hash);
}

void detach_alt_image(db::Connection& conn, std::string_view alt_id, std::string_view hash) {
  conn.execute("DELETE FROM alternative_images WHERE alt_id = ?1 AND hash = ?2", alt_id, hash);
}

}  // namespace mosk::alt_metadata
