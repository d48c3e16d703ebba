/*
 * Stores the order of the rooms as rows numbered from 0 and carries a changed room name through
 * the tables that hold it as text. Both writers run several statements and rely on the caller's
 * transaction to undo the earlier ones when a later one throws.
 */
#include "spaces/rooms.h"

namespace mosk::spaces {

std::vector<spaces::RoomOrderEntry> list_room_order(db::Connection& conn) {
  return db::query_rows(conn, "SELECT room_name, position FROM room_order ORDER BY position ASC",
                        [](const db::Statement& st) {
                          return spaces::RoomOrderEntry{st.get_text(0), st.get_int(1)};
                        });
}

std::vector<spaces::RoomOrderEntry> save_room_order(db::Connection& conn, const std::vector<std::string>& rooms) {
  // The old rows go first, since a kept name would otherwise collide with its own earlier row.
  conn.execute("DELETE FROM room_order");
  auto st = conn.prepare("INSERT INTO room_order (room_name, position) VALUES (?1, ?2)");
  for (size_t i = 0; i < rooms.size(); ++i) {
    st.bind_all(rooms[i], static_cast<int64_t>(i));
    st.run();
    // The one prepared statement must be reset before it can take the next name.
    st.reset();
  }
  return list_room_order(conn);
}

void rename_room(db::Connection& conn, std::string_view old_name, std::string_view new_name) {
  // Products change first, so a key conflict in the next two updates throws with this one already
  // applied.
  conn.execute("UPDATE products SET room = ?1 WHERE room = ?2", new_name, old_name);
  conn.execute("UPDATE room_order SET room_name = ?1 WHERE room_name = ?2", new_name, old_name);
  conn.execute("UPDATE room_prefixes SET room_name = ?1 WHERE room_name = ?2", new_name, old_name);
  conn.execute("UPDATE spaces SET name = ?1 WHERE kind = 'room' AND deleted_at IS NULL AND name = ?2", new_name,
               old_name);
}

}  // namespace mosk::spaces

MOSK_JSON_RECORD_INSTANCE(mosk::spaces::RoomOrderEntry)
