#pragma once
// The schemes a product lands in when it is given a room: the active
// presentation's mapping of the room, the 'Default' scheme made for a room
// that has none, and the scheme a room-less product joins. Runs on the
// caller's connection inside its transaction; nothing here logs.
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::products {

// `meta` "active_presentation_id"; none when it is absent or cannot be read.
std::optional<std::string> active_presentation(db::Connection& conn);
// The scheme the presentation maps the room to (byte-equal room); none.
// kMappedSchemeSql is its statement (?1 presentation, ?2 room).
inline constexpr std::string_view kMappedSchemeSql =
    "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = ?1 AND room = ?2";
std::optional<std::string> mapped_scheme(db::Connection& conn, std::string_view presentation_id,
                                         std::string_view room);

// A new live scheme 'Default' of the room and its space, at position 1.0;
// returns its id.
std::string create_default_scheme(db::Connection& conn, std::string_view room, std::string_view space_id,
                                  std::string_view now);
// Maps the room and its space to the scheme in the presentation; a room or
// space the presentation already maps keeps its mapping.
void map_room_to_scheme(db::Connection& conn, std::string_view presentation_id, std::string_view room,
                        std::string_view space_id, std::string_view scheme_id, std::string_view now);

// The scheme of a product without a room (or without an active
// presentation): the active scheme when `meta` "active_scheme_id" names a
// live one, else the first live scheme; db::NoRowsError when there is none.
std::string default_target_scheme(db::Connection& conn);

}  // namespace mosk::products
