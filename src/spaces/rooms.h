#pragma once
// Rooms by name: the saved order of the rooms and the renaming of a room.
// A room has no row of its own; its name is the key of `products.room` and
// of live room spaces (byte for byte) and of `room_order` and
// `room_prefixes` (ASCII case-insensitive). Operations run on the caller's
// connection inside its lock and transaction; none logs or touches `meta`.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::spaces {

struct RoomOrderEntry {
  std::string room_name;
  int64_t position = 0;
  bool operator==(const RoomOrderEntry&) const = default;
};
inline auto json_record(json::Tag<RoomOrderEntry>) {
  using R = RoomOrderEntry;
  return json::record<R>("RoomOrderEntry",
      json::field("room_name", &R::room_name),
      json::field("position", &R::position));
}

// Every row of `room_order`, by position.
std::vector<spaces::RoomOrderEntry> list_room_order(db::Connection& conn);
// Replaces the whole order: the names as given, positions 0, 1, 2 ... A name
// given twice (ASCII case-insensitive) breaks the key and throws; the
// caller's transaction then keeps the earlier order.
std::vector<spaces::RoomOrderEntry> save_room_order(db::Connection& conn, const std::vector<std::string>& rooms);

// Renames the room (both names already trimmed) in products (exact, deleted
// ones too, updated_at kept), its room-order and room-prefix rows (ASCII
// case-insensitive) and the live room spaces of that exact name (updated_at
// kept). Schemes and presentations keep the old text. Throws when the new
// name already has its own room-order or room-prefix row.
void rename_room(db::Connection& conn, std::string_view old_name, std::string_view new_name);

}  // namespace mosk::spaces

// Read and written once, in spaces/rooms.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::spaces::RoomOrderEntry)
