#pragma once
// Colour swatches: the colours a project keeps to pick again, each once (the
// hex is unique in its one form "#rrggbb"), with an optional name, in a user
// order. Operations take the locked project connection; none logs, touches
// `meta` or sends an event.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::swatches {

struct ColorSwatch {
  std::string id;
  std::string hex;
  std::optional<std::string> name;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ColorSwatch&) const = default;
};
inline auto json_record(json::Tag<ColorSwatch>) {
  using R = ColorSwatch;
  return json::record<R>("ColorSwatch",
      json::field("id", &R::id),
      json::field("hex", &R::hex),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// "#" and six lower-case hex digits from 3 or 6 hex digits with at most one
// "#" in front, White_Space around ignored. AppError Invalid
// "color_swatches: not a valid hex color: " and the argument quoted.
std::string normalize_hex(std::string_view hex);

// Every swatch by position, then created_at.
std::vector<ColorSwatch> list_swatches(db::Connection& conn);
// The swatch of that colour as it is, or a new one after the last; a blank
// name is none.
ColorSwatch add_swatch(db::Connection& conn, std::string_view hex, const std::optional<std::string>& name,
                       std::string_view now);
// A blank or missing name clears it. AppError Invalid "color swatch not
// found: ID" for an unknown id (also from delete_swatch).
ColorSwatch rename_swatch(db::Connection& conn, std::string_view id, const std::optional<std::string>& name,
                          std::string_view now);
void delete_swatch(db::Connection& conn, std::string_view id);
// Positions 1, 2, 3 ... in list order (a repeated id takes its last place);
// the list must name exactly the saved swatches, as a set.
std::vector<ColorSwatch> reorder_swatches(db::Connection& conn, const std::vector<std::string>& ordered_ids,
                                          std::string_view now);

}  // namespace mosk::swatches

// Read and written once, in swatches/swatches.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::swatches::ColorSwatch)
