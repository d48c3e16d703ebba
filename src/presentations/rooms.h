#pragma once
// The room mappings of a presentation: presentation_rooms keyed by the
// room's name (what the user edits) and presentation_spaces keyed by the
// room's space (what decides the products shown), kept in step; and the
// resolution of a presentation to the ordered products it shows.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/products.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::presentations {

struct PresentationRoom {
  std::string id;
  std::string presentation_id;
  std::string room;
  std::string scheme_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationRoom&) const = default;
};
inline auto json_record(json::Tag<PresentationRoom>) {
  using R = PresentationRoom;
  return json::record<R>("PresentationRoom",
      json::field("id", &R::id),
      json::field("presentation_id", &R::presentation_id),
      json::field("room", &R::room),
      json::field("scheme_id", &R::scheme_id),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// By room name, byte order; any id (an unknown one has none).
std::vector<PresentationRoom> list_rooms(db::Connection& conn, std::string_view presentation_id);
// Maps the trimmed room to a live scheme in both tables, creating the room's
// space when there is none; logs "update" "scheme_id" from the previous
// scheme (the text null for a new mapping).
PresentationRoom set_room(dispatch::Write& w, std::string_view presentation_id, std::string_view room,
                          std::string_view scheme_id);
// Removes the room's mapping (the room name as given) from both tables;
// logged only when a presentation_rooms row existed.
void clear_room(dispatch::Write& w, std::string_view presentation_id, std::string_view room);

// The products a presentation shows: each mapped live space governs its
// subtree except the parts mapped below it; mappings by space name, within
// one by product position, then created_at; a product met twice is listed
// at its first place. Each kept row, with the product reader's columns
// (products::map_product_row), goes to `on_row`.
void resolve_products(db::Connection& conn, std::string_view presentation_id,
                      const std::function<void(const db::Statement&)>& on_row);
std::vector<records::Product> resolve(db::Connection& conn, std::string_view presentation_id);

}  // namespace mosk::presentations

// Read and written once, in presentations/rooms.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::presentations::PresentationRoom)
