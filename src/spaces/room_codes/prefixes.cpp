/*
 * Keeps the user's room codes in their table, one row per room. A new code passes
 * check_room_prefix first and then set_room_prefix, which relies on the normalised form and tests
 * it against the other rooms.
 */
#include "spaces/room_codes/prefixes.h"

#include "error/app_error.h"
#include "spaces/room_codes/ref_codes.h"
#include "util/unicode.h"

namespace mosk::room_prefixes {

std::vector<room_prefixes::RoomPrefix> list_room_prefixes(db::Connection& conn) {
  return db::query_rows(conn, "SELECT room_name, prefix FROM room_prefixes ORDER BY room_name ASC",
                        [](const db::Statement& st) {
                          return room_prefixes::RoomPrefix{st.get_text(0), st.get_text(1)};
                        });
}

room_prefixes::RoomPrefix check_room_prefix(std::string_view room_name, std::string_view prefix) {
  // Upper-casing comes before the length check because it can lengthen the text: "ßßß" becomes
  // "SSSSSS", six characters, and is refused.
  room_prefixes::RoomPrefix out{std::string(trim(room_name)), to_upper(trim(prefix))};
  if (out.room_name.empty()) throw AppError::invalid("room name cannot be empty");
  if (out.prefix.empty()) throw AppError::invalid("prefix cannot be empty");
  if (char_count(out.prefix) > 4) throw AppError::invalid("prefix must be 4 characters or fewer");
  size_t pos = 0;
  while (pos < out.prefix.size()) {
    const char32_t c = next_code_point(out.prefix, pos);
    if (!ref_codes::is_code_character(c)) throw AppError::invalid("a room code uses letters and digits only");
  }
  return out;
}

void set_room_prefix(db::Connection& conn, const room_prefixes::RoomPrefix& checked) {
  namespace ref = ref_codes;
  // The set holds upper-cased codes, so an unchecked "k" would miss a taken "K". The room's own
  // row is left out, which lets it keep its code.
  if (ref::taken_prefixes(conn, checked.room_name).count(checked.prefix))
    throw AppError::invalid("room code already used by another room");
  // The check above lets through a code held by an unused built-in row. If no live product or room
  // uses Kitchen, giving "K" to Pantry deletes the Kitchen row here.
  ref::reclaim_prefix(conn, checked.prefix);
  conn.execute("INSERT OR REPLACE INTO room_prefixes (room_name, prefix) VALUES (?1, ?2)", checked.room_name,
               checked.prefix);
}

void delete_room_prefix(db::Connection& conn, std::string_view room_name) {
  conn.execute("DELETE FROM room_prefixes WHERE room_name = ?1", room_name);
}

}  // namespace mosk::room_prefixes

MOSK_JSON_RECORD_INSTANCE(mosk::room_prefixes::RoomPrefix)
