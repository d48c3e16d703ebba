#pragma once
// Drawings: the project's logical sheets (a floor's furniture plan, a
// section, a site plan), the same across versions. A drawing is never
// changed after creation; deletion is soft and takes everything that hangs
// on the drawing with it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::plans {

// A plan drawing: one logical sheet, the same in every version.
struct Drawing {
  std::string id;
  std::optional<std::string> space_id;
  std::string name;
  std::string kind;
  std::optional<std::string> sheet_group;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Drawing&) const = default;
};
inline auto json_record(json::Tag<Drawing>) {
  using R = Drawing;
  return json::record<R>("Drawing",
      json::field("id", &R::id),
      json::field("spaceId", &R::space_id),
      json::field("name", &R::name),
      json::field("kind", &R::kind),
      json::field("sheetGroup", &R::sheet_group),
      json::field("position", &R::position),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The live drawings by position, then created_at.
std::vector<Drawing> list_drawings(db::Connection& conn);

struct NewDrawing {
  std::string name;  // trimmed before it is stored
  std::string kind;
  std::optional<std::string> space_id;     // stored as given; must name a space row
  std::optional<std::string> sheet_group;  // stored as given, "" included
};

// Checks, then inserts after the last live drawing (position 1 for the
// first) and logs "insert". AppError Invalid "drawing name cannot be empty"
// or "unknown drawing kind: KIND" (the eight kinds, byte for byte). A
// space id of no space row, the empty text included, fails on the foreign
// key (db::SqliteError); a deleted space's id is accepted.
Drawing create_drawing(dispatch::Write& w, const NewDrawing& drawing);

// Stamps the drawing deleted (again, when it was already) and cascades:
// its page rasters removed, its live version drawings, pins and markup
// soft-deleted with one "*" change-log row per table, then the drawing's own
// "delete" row. Nothing checks that the id names a drawing.
void delete_drawing(dispatch::Write& w, std::string_view id);

}  // namespace mosk::plans

// Read and written once, in plans/drawings.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::plans::Drawing)
