#pragma once
// The room codes the user controls: list, set and delete rows of
// `room_prefixes`. Deriving, reclaiming and allocating codes belong to
// ref_codes.h. Operations run on the caller's connection inside its
// lock and transaction; none logs or touches `meta`.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::room_prefixes {

// One row of `room_prefixes`: a room name and its room code.
struct RoomPrefix {
  std::string room_name;
  std::string prefix;
  bool operator==(const RoomPrefix&) const = default;
};
inline auto json_record(json::Tag<RoomPrefix>) {
  using R = RoomPrefix;
  return json::record<R>("RoomPrefix",
      json::field("room_name", &R::room_name),
      json::field("prefix", &R::prefix));
}

// Every row, by room name without regard to ASCII case.
std::vector<room_prefixes::RoomPrefix> list_room_prefixes(db::Connection& conn);

// The checked arguments of a new room code: the trimmed room name and the
// code (trimmed, upper-cased). AppError Invalid, in this order: "room name
// cannot be empty", "prefix cannot be empty", "prefix must be 4 characters or
// fewer", "a room code uses letters and digits only".
room_prefixes::RoomPrefix check_room_prefix(std::string_view room_name, std::string_view prefix);
// Stores a checked code for its room, replacing the room's row (the name
// takes this spelling). AppError Invalid "room code already used by another
// room" when another room holds it; a reclaimable built-in row holding it is
// deleted first.
void set_room_prefix(db::Connection& conn, const room_prefixes::RoomPrefix& checked);
// Deletes the row of the name as given (ASCII case-insensitive); none is no error.
void delete_room_prefix(db::Connection& conn, std::string_view room_name);

}  // namespace mosk::room_prefixes

// Read and written once, in spaces/room_codes/prefixes.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::room_prefixes::RoomPrefix)
