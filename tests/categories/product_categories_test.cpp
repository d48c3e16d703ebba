/*
 * Fixes the category vocabulary with tables: which strings count as category ids, and which slug a
 * piece of free text is mapped to. A table row pairs an input with its expected result, and the
 * input is streamed into the failure message so that a broken row names itself. The last test asks
 * only for membership in the built-in slugs, so it can feed in odd text without settling on one
 * answer.
 */
#include <gtest/gtest.h>

#include "categories/product_categories.h"

namespace mosk::product_categories {
namespace {

TEST(CategoryVocabulary, ControlledValues) {
  // Matching is exact, so a capital or a leading blank is refused. The prefix "cat_" needs
  // something after it: "cat_x" passes, "cat_" alone does not.
  const std::pair<const char*, bool> cases[] = {
      {"flooring", true},  {"other", true},      {"Flooring", false}, {" flooring", false},
      {"cat_", false},     {"cat_x", true},      {"cat_my_shelf", true}, {"CAT_x", false},
      {"", false},         {"windows", true},    {"category", false},
  };
  for (auto [text, valid] : cases) EXPECT_EQ(is_valid_category_id(text), valid) << text;
  for (auto slug : kBuiltinSlugs) EXPECT_TRUE(is_valid_category_id(slug));
}

TEST(CategoryVocabulary, InferenceTable) {
  // Missing, empty and blank text all end at "other". Keywords match inside words and whatever
  // their case, and the first matching row of the table wins.
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, "other"},
      {"", "other"},
      {" \t\u00a0\u3000 ", "other"},
      {"Oak veneer", "other"},
      {"Mixer tap", "sanitary_fittings"},
      {"Sanitary Fittings", "sanitary_fittings"},
      {"sanitary_fitting", "sanitaryware"},  // underscore is not the keyword's blank
      {"Bathroom tiles", "sanitaryware"},    // row 2 before row 3
      {"WC", "sanitaryware"},
      {"Natural STONE", "tile_stone"},
      {"Textiles", "tile_stone"},            // "textile" contains "tile"
      {"Floor lamp", "flooring"},
      {"Parquet", "flooring"},
      {"Pendant luminaire", "lighting"},
      {"Dining table", "furniture_ffe"},
      {"Curtains", "textiles_upholstery"},
      {"Door handle", "hardware_ironmongery"},
      {"Kitchen appliances", "appliances"},
      {"Glass door", "doors"},
      {"Cabinetry", "joinery_millwork"},
      {"Wood stain", "paint_wall_finishes"},
      {"Glazing", "glazing"},
      {"Windows", "glazing"},
      {"  ROOF windows  ", "glazing"},
      {"Roofing", "other"},
      {"\u00c9TAG\u00c8RE", "other"},
      {"B\u00c5TH", "other"},               // "båth" is not "bath"
  };
  // A row without text has nothing to dereference, so its message prints "(none)".
  for (const auto& [text, slug] : cases)
    EXPECT_EQ(infer_slug_from_text(text), slug) << (text ? *text : "(none)");
}

TEST(CategoryVocabulary, InferenceAlwaysGivesABuiltInSlug) {
  // The last string is not valid UTF-8; it too must give a slug.
  for (const char* text : {"x", "tap", "glass", "ffe", "zzz", "\xff\xfe"})
    EXPECT_TRUE(is_builtin_slug(infer_slug_from_text(text))) << text;
}

}  // namespace
}  // namespace mosk::product_categories
