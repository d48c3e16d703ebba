#pragma once
// What old schema steps need of the areas, kept here as it was when the steps
// were written. An upgrade must do the same thing on every build: when an
// area's own rules change later (a new category keyword, another layer
// rule), these copies stay as they are.
#include <array>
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

}  // namespace mosk::db::migrations::frozen
