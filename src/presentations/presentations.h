#pragma once
// Presentations (the project schemes of the interface): named mixes of
// room-to-scheme mappings, one of them active (meta "active_presentation_id").
// A file always keeps one live presentation. Reads see live rows only; the
// single read throws db::NoRowsError when the id is not live.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "presentations/rooms.h"

namespace mosk::presentations {

struct Presentation {
  std::string id;
  std::string name;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Presentation&) const = default;
};
inline auto json_record(json::Tag<Presentation>) {
  using R = Presentation;
  return json::record<R>("Presentation",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

Presentation get_presentation(db::Connection& conn, std::string_view id);
// By position, then created_at.
std::vector<Presentation> list_presentations(db::Connection& conn);

// At the end of the list (one above the largest live position).
Presentation create_presentation(dispatch::Write& w, std::string_view name);
// AppError Invalid "presentation not found: ID" for an id that is not live.
Presentation rename_presentation(dispatch::Write& w, std::string_view id, std::string_view new_name);
// Soft-deletes it and removes its room mappings; when it was the active one,
// the first live presentation becomes active and the active revision follows.
// Refuses to delete the last live one.
void delete_presentation(dispatch::Write& w, std::string_view id);

// The active presentation; a missing or dead pointer is repaired to the
// first live presentation (no change-log row, no meta stamp).
Presentation active_presentation(dispatch::Write& w);
// Makes the live presentation active, its earliest room mapping's scheme the
// active scheme (when it has one) and links the active revision to it.
Presentation set_active_presentation(dispatch::Write& w, std::string_view id);

// The first live presentation by position, then created_at; db::NoRowsError
// when there is none.
std::string query_first_presentation_id(db::Connection& conn);
// The presentation a new revision wraps: the live one named by meta
// "active_presentation_id", else the first live default one, else the first
// live one (by position, then created_at); else none.
std::optional<std::string> resolve_default_presentation_id(db::Connection& conn);
// The scheme of the presentation's earliest room mapping.
std::string query_first_room_scheme(db::Connection& conn, std::string_view presentation_id);
// The mapping of `room` in the presentation.
presentations::PresentationRoom query_presentation_room(db::Connection& conn, std::string_view presentation_id,
                                                        std::string_view room);

}  // namespace mosk::presentations

// Read and written once, in presentations/presentations.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::presentations::Presentation)
