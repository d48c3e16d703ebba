#pragma once
// What old schema steps need of the areas, kept here as it was when the steps
// were written. An upgrade must do the same thing on every build: when an
// area's own rules change later (a new category keyword, another layer
// rule), these copies stay as they are.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::db::migrations::frozen {

// The 22 built-in product category slugs of version 36.
inline constexpr std::array<std::string_view, 22> kCategorySlugsV36 = {
    "sanitaryware",       "tile_stone",        "flooring",         "lighting",
    "furniture_ffe",      "textiles_upholstery", "hardware_ironmongery", "appliances",
    "joinery_millwork",   "paint_wall_finishes", "glazing",          "sanitary_fittings",
    "doors",              "windows",           "wall_systems",     "insulation",
    "ventilation_hvac",   "acoustic",          "roofing",          "structural_timber",
    "structural_steel",   "other"};

// The keyword inference of version 36: trimmed (Unicode White_Space),
// lower-cased (full mapping), first keyword row found by substring wins;
// none, blank or no match gives "other".
std::string_view infer_category_slug_v36(std::optional<std::string_view> text);

// The notes layer of an attachment as version 58 chose it: the live
// non-printable layer with the most live notes (lower position on a tie), or
// a new "Notes" layer above every live layer, after making sure the
// attachment has its default "Layer 1". `now` stamps what it inserts.
std::string notes_layer_v58(Connection& conn, std::string_view attachment_id, const std::string& now);

// The presentation version 29 wrapped its first version in: the live one
// named by meta "active_presentation_id", else the first live default one,
// else the first live one (by position, then created_at); else none.
std::optional<std::string> default_presentation_id_v29(Connection& conn);

// Version 82's rewrite of the steps' "versionId" of every versions widget
// (board_items of type "versions", soft-deleted ones too) through
// `old_to_new`. Items whose data is not JSON or has no /snapshotData/steps
// array are skipped; a rewritten item gets its data back as compact JSON with
// object members sorted by key. Returns the items rewritten; an empty map
// reads nothing.
int64_t repoint_widget_steps_v82(Connection& conn, const std::map<std::string, std::string>& old_to_new);

}  // namespace mosk::db::migrations::frozen
