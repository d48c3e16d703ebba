// Standard field bundles: the catalogue, adding a bundle to a product, and
// moving definitions between scopes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fields/bundles.h"
#include "fields/field_defs.h"
#include "fields/scope_reassign.h"
#include "json/record.h"
#include "categories/product_categories.h"
#include "state/project_access.h"
#include "support/fields_builders.h"
#include "support/harness.h"

namespace mosk::testing {
namespace fields_bundles_test {

// Pins the built-in field catalogue as plain data, then drives the add command against a seeded
// project, and finally calls the scope move directly on the database. Expected ids come from the
// catalogue and the id function, with a few literals fixing their form. Setup goes through the
// builder, whose writes leave no rows in the change log, so the log checks see just what the code
// under test did. Moving the clock between steps shows which rows were written again.
Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

using field_bundles::standard_bundle_for_category;

TEST(StandardBundles, CatalogueCounts) {
  // A slug missing from this table makes sizes.at throw, so a new category fails here until its
  // count is added. The reverse, a category dropped from kBuiltinSlugs, shows up in the total of
  // 264, unless it is the empty "other".
  const std::map<std::string, size_t> sizes = {
      {"sanitaryware", 18},     {"tile_stone", 12},  {"flooring", 11},         {"lighting", 12},
      {"furniture_ffe", 10},    {"textiles_upholstery", 8}, {"hardware_ironmongery", 8}, {"appliances", 6},
      {"joinery_millwork", 9},  {"paint_wall_finishes", 8}, {"glazing", 8},      {"sanitary_fittings", 16},
      {"doors", 20},            {"windows", 17},     {"wall_systems", 17},     {"insulation", 12},
      {"ventilation_hvac", 17}, {"acoustic", 13},    {"roofing", 12},          {"structural_timber", 15},
      {"structural_steel", 15}, {"other", 0}};
  size_t total = 0;
  for (auto slug : product_categories::kBuiltinSlugs) {
    const auto bundle = standard_bundle_for_category(slug);
    EXPECT_EQ(bundle.size(), sizes.at(std::string(slug))) << slug;
    total += bundle.size();
    std::set<std::string> keys;
    for (const auto& e : bundle) {
      // Keys must differ within a bundle because a field's id is made from category and key: two
      // equal keys under doors would give the same fd_doors_ id.
      EXPECT_TRUE(keys.insert(e.key).second) << slug << " " << e.key;
      EXPECT_NE(std::find(field_defs::kAllowedFieldTypes.begin(), field_defs::kAllowedFieldTypes.end(), e.type),
                field_defs::kAllowedFieldTypes.end())
          << e.key;
      EXPECT_NO_THROW(field_defs::validate_options(e.type, e.options)) << e.key;
      EXPECT_FALSE(e.label.empty());
      // A field without a unit holds nullopt; an empty string is not allowed to mean the same
      // thing.
      if (e.unit) {
        EXPECT_FALSE(e.unit->empty());
      }
    }
  }
  EXPECT_EQ(total, 264u);
  // The lookup matches the slug exactly and answers an unknown one with an empty bundle, not an
  // error. The add command therefore needs its own category check to refuse "Doors".
  for (const char* none : {"cat_custom", "Doors", "", "core"}) EXPECT_TRUE(standard_bundle_for_category(none).empty());
}

TEST(StandardBundles, EntriesReadAsWritten) {
  // A missing key records a failure and yields an empty entry, so the expectations after it still
  // run.
  auto find = [](std::string_view category, std::string_view key) {
    for (const auto& e : standard_bundle_for_category(category))
      if (e.key == key) return e;
    ADD_FAILURE() << category << " " << key;
    return field_bundles::BundleEntry{};
  };
  const auto doors = standard_bundle_for_category("doors");
  EXPECT_EQ(doors.front().key, "fire_resistance_minutes");
  EXPECT_EQ(doors.front().label, "Fire resistance (REI)");
  EXPECT_EQ(doors.back().key, "epd_reference");
  EXPECT_EQ(find("hardware_ironmongery", "handing").options,
            R"({"choices":[{"id":"left","label":"Left"},{"id":"right","label":"Right"}]})");
  // Doors write this unit with a plain 2 and glazing with a superscript. The two strings differ as
  // data, and a unit change from one to the other is refused on a number field.
  EXPECT_EQ(find("doors", "u_value").unit, "W/m2K");
  EXPECT_EQ(find("glazing", "u_value").unit, "W/m\u00b2K");
  EXPECT_EQ(find("paint_wall_finishes", "coverage_rate").unit, "m\u00b2/L");
  EXPECT_EQ(find("lighting", "beam_angle").unit, "\u00b0");
  EXPECT_EQ(find("lighting", "cri").unit, std::nullopt);
  EXPECT_EQ(find("glazing", "g_value").label, "G-value (solar factor)");
  EXPECT_EQ(find("windows", "g_value").label, "g-value (SHGC)");
  EXPECT_EQ(find("roofing", "is_external").label, "External");
  EXPECT_EQ(find("doors", "wind_load_rating").label, "Wind load rating");
  EXPECT_EQ(find("windows", "wind_load_rating").label, "Wind load class");
  EXPECT_EQ(find("flooring", "wear_layer_thickness").label, "Wear layer thickness");
  EXPECT_EQ(find("furniture_ffe", "fire_reaction_class").type, "text");
  EXPECT_EQ(find("furniture_ffe", "fire_reaction_class").label, "Reaction to fire class (upholstery/foam)");
  EXPECT_EQ(find("acoustic", "fire_reaction_class").options, find("insulation", "fire_reaction_class").options);
  // One key may have a different type in each category, here a select for steel and a dimension
  // for timber, so a definition cannot be looked up by key without its scope.
  EXPECT_EQ(find("structural_steel", "section_profile").type, "single_select");
  EXPECT_EQ(find("structural_timber", "section_profile").type, "dimension");
  EXPECT_EQ(find("structural_steel", "impact_toughness_subgrade").options,
            R"x({"choices":[{"id":"jr","label":"JR (+20C)"},{"id":"j0","label":"J0 (0C)"},)x"
            R"x({"id":"j2","label":"J2 (-20C)"},{"id":"k2","label":"K2 (-20C, higher energy)"}]})x");
  // Each comparison adds 0 or 1. The 52 selects include the one multi_select, which leaves 51 of
  // type single_select.
  int multi = 0, selects = 0;
  for (auto slug : product_categories::kBuiltinSlugs)
    for (const auto& e : standard_bundle_for_category(slug)) {
      multi += e.type == "multi_select";
      selects += e.type == "single_select" || e.type == "multi_select";
      if (e.type.find("select") == std::string::npos) {
        EXPECT_EQ(e.options, "{}") << e.key;
      }
    }
  EXPECT_EQ(multi, 1);
  EXPECT_EQ(selects, 52);
}

// Gives each test a seeded project with one product that carries no fields yet.
class Bundles : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    product = build().product("Door");
  }
  // Returns the command's value whether it succeeded or not, so the same helper serves for
  // membership lists and for error objects. An empty p stands for the fixture's product.
  Json add(const std::string& category, const std::string& p = "") {
    return call("field_bundles_add_standard", {{"productId", p.empty() ? product : p}, {"category", category}}).value;
  }
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const Json& m : list) out.push_back(m["field_def_id"]);
    return out;
  }
  // Builds the expected ids in catalogue order, which is also the order in which new memberships
  // are appended.
  static std::vector<std::string> bundle_ids(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& e : standard_bundle_for_category(category))
      out.push_back(field_bundles::standard_field_id(category, e.key));
    return out;
  }
  std::string product;
};

TEST_F(Bundles, AddsTheBundleOnceInCatalogueOrder) {
  clock().set("2026-10-10T10:10:10Z");
  Json list = add("doors");
  EXPECT_EQ(ids(list), bundle_ids("doors"));
  const Json& first = list[0]["field_def"];
  EXPECT_EQ(first, (Json{{"id", "fd_doors_fire_resistance_minutes"},
                         {"scope", "doors"},
                         {"key", "fire_resistance_minutes"},
                         {"label", "Fire resistance (REI)"},
                         {"type", "single_select"},
                         {"unit", nullptr},
                         {"options", standard_bundle_for_category("doors")[0].options},
                         {"goal_bearing", false},
                         {"tolerance_pct", nullptr},
                         {"position", 0.0},
                         {"created_at", "2026-10-10T10:10:10+00:00"},
                         {"updated_at", "2026-10-10T10:10:10+00:00"},
                         {"display_unit", nullptr}}));
  // This is the position of the membership, where the twentieth sits at 20.0. It is separate from
  // the position inside field_def, which is 0.0 for the first entry above.
  EXPECT_EQ(list[19]["position"], 20.0);
  // Memberships are logged; the definitions themselves are not.
  EXPECT_EQ(log_rows().size(), 20u);
  for (const auto& row : log_rows()) EXPECT_EQ(row.table, "product_fields");
  // With the clock a day later, a second add that rewrote a row would change a timestamp and break
  // the equality with the first list.
  clock().set("2026-10-11T00:00:00Z");
  EXPECT_EQ(add("doors"), list);
  EXPECT_EQ(log_rows().size(), 20u);

  // Another category's bundle makes definitions of its own scope.
  Json both = add("glazing");
  // The 20 door fields stay in front and the 8 glazing fields follow, so index 20 is the first of
  // glazing. Both bundles have a u_value, kept apart by the scope in the id.
  EXPECT_EQ(both.size(), 28u);
  EXPECT_EQ(both[20]["field_def"]["id"], "fd_glazing_u_value");
  EXPECT_EQ(both[20]["field_def"]["unit"], "W/m\u00b2K");
  EXPECT_EQ(list[3]["field_def"]["unit"], "W/m2K");
}

TEST_F(Bundles, ACarriedFieldKeepsItsPlace) {
  auto b = build();
  const std::string own = field_def(b, {.key = "own"});
  // The row is written by hand under the id the bundle would use, so the add must recognise it as
  // the standard field already there.
  b.sql("INSERT INTO field_defs (id, scope, key, label, type, unit, options, position, created_at, updated_at)"
        " VALUES ('fd_doors_u_value', 'doors', 'u_value', 'U', 'number', 'W/m2K', '{}', 0, 'a', 'a')");
  product_field(b, product, own, 1);
  product_field(b, product, "fd_doors_u_value", 2);
  std::vector<std::string> expected = {own, "fd_doors_u_value"};
  // The two carried fields keep places 1 and 2, and the other 19 door fields follow in catalogue
  // order, 21 in all.
  for (const auto& id : bundle_ids("doors"))
    if (id != "fd_doors_u_value") expected.push_back(id);
  EXPECT_EQ(ids(add("doors")), expected);
}

TEST_F(Bundles, DeletedStandardFieldsComeBack) {
  // Three of the six fields are put into different states: voltage loses its definition, ip_rating
  // its membership and then its definition, and energy_rating its definition and afterwards its
  // key.
  add("appliances");
  ok("field_defs_delete", {{"id", "fd_appliances_voltage"}});
  ok("product_fields_remove", {{"productId", product}, {"fieldDefId", "fd_appliances_ip_rating"}});
  ok("field_defs_delete", {{"id", "fd_appliances_ip_rating"}});
  ok("field_defs_delete", {{"id", "fd_appliances_energy_rating"}});
  // A definition of the user's own now holds one of the freed keys.
  Json own = ok("field_defs_create", {{"scope", "appliances"}, {"label", "Energy rating"}, {"fieldType", "text"},
                                      {"goalBearing", false}});
  // No _2 suffix appears, because a deleted definition no longer holds its key.
  EXPECT_EQ(own["key"], "energy_rating");
  clock().set("2026-11-01T00:00:00Z");
  Json list = add("appliances");
  std::vector<std::string> expected = bundle_ids("appliances");
  std::erase(expected, "fd_appliances_energy_rating");  // skipped: its key is taken
  std::erase(expected, "fd_appliances_ip_rating");
  expected.push_back("fd_appliances_ip_rating");  // revived and added again at the end
  EXPECT_EQ(ids(list), expected);
  // The id comparison above has already shown that voltage is in the list, so this check cannot be
  // passed over unnoticed. The new timestamp shows that the revival wrote the row.
  for (const Json& m : list) {
    if (m["field_def_id"] == "fd_appliances_voltage") {
      EXPECT_EQ(m["field_def"]["updated_at"], "2026-11-01T00:00:00+00:00");
    }
  }
  // Five standard definitions are live again, and the user's own energy_rating makes six.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM field_defs WHERE scope = 'appliances' AND deleted_at IS NULL")[0][0],
            "6");
}

TEST_F(Bundles, Refusals) {
  EXPECT_EQ(add("doors", "nope"), invalid("product not found: nope"));
  // Both arguments are wrong here, and the product error wins: the product is looked up before the
  // category is checked.
  EXPECT_EQ(add("Doors", "nope"), invalid("product not found: nope"));
  EXPECT_EQ(add("Doors"), invalid("category must be one of: " + [] {
              std::string s;
              for (auto slug : product_categories::kBuiltinSlugs) s += (s.empty() ? "" : ", ") + std::string(slug);
              return s;
            }()));
  // The bare prefix is refused like an unknown slug, while "cat_mine" below is accepted as a
  // category with an empty bundle.
  EXPECT_EQ(add("cat_"), add("Doors"));
  auto b = build();
  product_field(b, product, field_def(b, {.key = "x"}), 1);
  // An empty bundle is no error: the command returns the one membership the product already had.
  for (const char* empty : {"other", "cat_mine"}) EXPECT_EQ(add(empty).size(), 1u) << empty;
  // The two rows are the seeded core definition and "x", so neither the refusals nor the empty
  // bundles created one.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM field_defs")[0][0], "2");
  EXPECT_TRUE(log_rows().empty());
}

class ScopeReassign : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }
  // Runs the move on the app's own connection with a fixed timestamp and returns the number of
  // definitions moved.
  int64_t move(const std::string& from, const std::string& to) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      return field_defs::scope_reassign::reassign_scope(c, from, to, "2026-12-01T00:00:00+00:00");
    });
  }
  // Sees live definitions only, sorted by id so that the expected lists do not depend on insertion
  // or position.
  std::vector<std::vector<std::string>> rows(const std::string& scope) {
    return build().select("SELECT id, key FROM field_defs WHERE scope = '" + scope +
                          "' AND deleted_at IS NULL ORDER BY id");
  }
};

TEST_F(ScopeReassign, CollidingKeysGetTheNextFreeSuffix) {
  auto b = build();
  field_def(b, {.key = "finish", .scope = "core", .id = "core_finish"});
  field_def(b, {.key = "finish", .scope = "cat_a", .id = "a_finish"});
  field_def(b, {.key = "lead_time", .scope = "cat_a", .id = "a_lead"});
  field_def(b, {.key = "finish", .scope = "cat_b", .id = "b_finish"});
  field_def(b, {.key = "finish", .scope = "cat_c", .id = "c_finish"});
  field_def(b, {.key = "gone", .scope = "cat_a", .id = "a_gone"});
  b.sql("UPDATE field_defs SET deleted_at = 'x' WHERE id = 'a_gone'");

  // Merging B into C: C's definition keeps its key.
  EXPECT_EQ(move("cat_b", "cat_c"), 1);
  EXPECT_EQ(rows("cat_c"), (std::vector<std::vector<std::string>>{{"b_finish", "finish_2"}, {"c_finish", "finish"}}));
  // Deleting A, then C: each key gets the next free suffix in core.
  EXPECT_EQ(move("cat_a", "core"), 2);
  // The suffix is added to the key a definition has now. b_finish arrives as finish_2, which
  // a_finish holds, and becomes finish_2_2; c_finish arrives as finish, finds finish and finish_2
  // taken, and becomes finish_3.
  EXPECT_EQ(move("cat_c", "core"), 2);
  EXPECT_EQ(rows("core"), (std::vector<std::vector<std::string>>{{"a_finish", "finish_2"},
                                                                  {"a_lead", "lead_time_2"},
                                                                  {"b_finish", "finish_2_2"},
                                                                  {"c_finish", "finish_3"},
                                                                  {"core_finish", "finish"},
                                                                  {"fd_core_lead_time", "lead_time"}}));
  // The deleted definition stays in its old scope with its old timestamp, while a moved one is
  // stamped with the time passed in.
  EXPECT_EQ(build().select("SELECT scope, updated_at FROM field_defs WHERE id = 'a_gone' OR id = 'c_finish' ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"cat_a", std::string(ProjectBuilder::kBuiltAt)},
                                                   {"core", "2026-12-01T00:00:00+00:00"}}));
  // A move onto the same scope must do nothing, and a scope without definitions counts as 0 rather
  // than an error.
  EXPECT_EQ(move("core", "core"), 0);
  EXPECT_EQ(move("cat_none", "core"), 0);
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace mosk::testing
