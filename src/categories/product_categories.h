#pragma once
// The product category vocabulary shared by project files and the library:
// the 22 built-in slugs, the controlled-value check and the keyword inference
// that maps free text onto a built-in slug.
#include <array>
#include <optional>
#include <string>
#include <string_view>


namespace mosk::product_categories {

// In the order error messages list them.
inline constexpr std::array<std::string_view, 22> kBuiltinSlugs = {
    "sanitaryware",       "tile_stone",        "flooring",         "lighting",
    "furniture_ffe",      "textiles_upholstery", "hardware_ironmongery", "appliances",
    "joinery_millwork",   "paint_wall_finishes", "glazing",          "sanitary_fittings",
    "doors",              "windows",           "wall_systems",     "insulation",
    "ventilation_hvac",   "acoustic",          "roofing",          "structural_timber",
    "structural_steel",   "other"};

// Exact, case-sensitive match against the built-in slugs.
bool is_builtin_slug(std::string_view text);

// A built-in slug, or a custom category id: "cat_" and at least one more byte.
bool is_valid_category_id(std::string_view text);

// "category must be one of: " and the built-in slugs joined by ", " (custom
// ids go unmentioned).
std::string category_choice_message();
// AppError Invalid with that message unless `text` is a valid category id.
void require_category_id(std::string_view text);

// Trims (Unicode White_Space), lower-cases (full Unicode mapping) and tests
// ordered keyword lists by substring; nothing, blank text or no match gives
// "other". The result is always a built-in slug.
std::string_view infer_slug_from_text(std::optional<std::string_view> text);

}  // namespace mosk::product_categories
