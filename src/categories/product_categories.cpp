/*
 * Checks category ids and maps free text onto a slug. The checks compare bytes exactly:
 * require_category_id throws the message built from kBuiltinSlugs when is_valid_category_id
 * refuses the text. Inference is separate and never throws, since it falls back to "other". The
 * functions share only constant tables.
 */
#include "categories/product_categories.h"

#include <string>

#include "error/app_error.h"
#include "util/unicode.h"

namespace mosk::product_categories {

namespace {

// Keywords must be lower case, because they are searched for in lower-cased text. Nothing checks
// that a row's slug is in kBuiltinSlugs, so keep the two in step by hand.
struct KeywordRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view slug;
};

// Order matters: the first row with a keyword inside the text decides.
const KeywordRow kKeywordRows[] = {
    {{"tap", "faucet", "mixer", "sanitary fitting"}, "sanitary_fittings"},
    {{"sanitary", "toilet", "basin", "bath", "shower", "wc"}, "sanitaryware"},
    {{"tile", "stone"}, "tile_stone"},
    {{"floor", "parquet", "carpet", "wood_floor"}, "flooring"},
    {{"light", "lamp", "luminaire"}, "lighting"},
    {{"furniture", "ffe", "chair", "sofa", "table"}, "furniture_ffe"},
    {{"textile", "fabric", "upholster", "wallpaper", "curtain"}, "textiles_upholstery"},
    {{"hardware", "ironmonger", "hinge", "handle", "lock"}, "hardware_ironmongery"},
    {{"appliance"}, "appliances"},
    {{"door"}, "doors"},
    {{"joinery", "millwork", "cabinet", "lumber", "timber", "framing"}, "joinery_millwork"},
    {{"paint", "coating", "stain", "sealant", "wall_finish"}, "paint_wall_finishes"},
    {{"glaz", "window", "glass"}, "glazing"},
};

}  // namespace

bool is_builtin_slug(std::string_view text) {
  for (auto slug : kBuiltinSlugs)
    if (slug == text) return true;
  return false;
}

bool is_valid_category_id(std::string_view text) {
  return is_builtin_slug(text) || (text.size() >= 5 && text.starts_with("cat_"));
}

std::string category_choice_message() {
  std::string message = "category must be one of: ";
  for (size_t i = 0; i < kBuiltinSlugs.size(); ++i) {
    if (i > 0) message += ", ";
    message += kBuiltinSlugs[i];
  }
  return message;
}

void require_category_id(std::string_view text) {
  if (!is_valid_category_id(text)) throw AppError::invalid(category_choice_message());
}

// Rows are tried from the top, so "Door handle" gives "hardware_ironmongery": "handle" stands in a
// row above "door". The returned view points at a literal, not into the local lower-cased copy.
std::string_view infer_slug_from_text(std::optional<std::string_view> text) {
  if (!text) return "other";
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return "other";
  std::string lower = to_lower(trimmed);
  for (const auto& row : kKeywordRows)
    for (auto keyword : row.keywords)
      if (lower.find(keyword) != std::string::npos) return row.slug;
  return "other";
}

}  // namespace mosk::product_categories
