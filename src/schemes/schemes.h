#pragma once
// Schemes: named combinations of products for one room (or project-wide
// when the room is none), with the links `scheme_products` that include a
// product and record its chosen alternative per scheme. Names are trimmed,
// compared byte for byte and unique among the live schemes of one room
// (rooms compare with SQL's IS). The project always keeps one live scheme.
//
// Operations run on the caller's connection inside its lock and
// transaction; those given a dispatch::Write log their change-log rows
// there (and so stamp `meta` "updated_at").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::schemes {

struct Scheme {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  double position = 0;
  std::optional<std::string> room;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Scheme&) const = default;
};
inline auto json_record(json::Tag<Scheme>) {
  using R = Scheme;
  return json::record<R>("Scheme",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("position", &R::position),
      json::field("room", &R::room),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// The scheme row with that id, deleted or not.
std::optional<Scheme> get_by_id(db::Connection& conn, std::string_view id);
// Every live scheme by room (none first, then byte order), position, created_at.
std::vector<Scheme> list_schemes(db::Connection& conn);
// The live schemes of the room (none: the project-wide ones), by position, created_at.
std::vector<Scheme> list_for_room(db::Connection& conn, const std::optional<std::string>& room);

// A new scheme after the live schemes of its room; in a room, it includes the
// room's live products that a live scheme of the room links, nothing chosen.
// AppError Invalid when the (trimmed) name is taken in the room.
Scheme create_scheme(dispatch::Write& w, std::string_view name, const std::optional<std::string>& room);
// Renames a live scheme (NoRowsError when there is none); the same name
// again changes and logs nothing.
Scheme rename_scheme(dispatch::Write& w, std::string_view id, std::string_view name);

// The live products linked to the scheme that no other live scheme links.
std::vector<std::string> exclusive_product_ids(db::Connection& conn, std::string_view scheme_id);

// Deletes a live scheme with its links and the products only it held;
// presentations that map a room to it show the room's next live scheme, or
// drop the room; an active scheme passes to the project's first live one.
// AppError Invalid when it is the last live scheme (checked first) or no
// live scheme has the id.
void delete_scheme(dispatch::Write& w, std::string_view id);

// The scheme the active presentation maps for its first room (by name), else
// the first live scheme; NoRowsError when there is none.
std::optional<Scheme> get_active(db::Connection& conn);
// Stores the id as the active scheme (`meta` "active_scheme_id", updated
// only where it exists), whether or not a scheme has it, and returns that
// scheme, deleted or not; none when no scheme has the id.
std::optional<Scheme> set_active(db::Connection& conn, std::string_view id);

// meta "active_scheme_id".
std::string query_active_scheme_id(db::Connection& conn);
// The first live scheme by position, then created_at.
std::string query_first_scheme_id(db::Connection& conn);
// Another live scheme of the same room, never `skip_id`.
std::string query_other_room_scheme(db::Connection& conn, std::string_view room, std::string_view skip_id);

}  // namespace mosk::schemes

// Read and written once, in schemes/schemes.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::schemes::Scheme)
