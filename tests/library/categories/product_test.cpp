// Product categories through the real dispatcher: the user's custom ones and
// hidden built-ins in the library, and what a delete or merge does to the
// open project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/categories/product.h"
#include "library/user_library.h"
#include "support/fields_builders.h"
#include "library/signed_in.h"
#include "support/harness.h"

namespace mosk::library {
namespace {

using testing::app_error;
using Rows = std::vector<std::vector<std::string>>;

// The tag and text speak of a project, but the tests below get them whenever the user library is
// missing, even for commands that touch no project.
const std::string kNoLibrary = "no project is currently open";

// Starts signed out with no project open. Each test opens what it needs: sign_in() gives the user
// library, which holds the categories, and open_seeded() gives the project, which holds products
// and field definitions. The two are independent, so the tests can cover either store without the
// other.
class ProductCategoriesTest : public testing::SignedInTest {
 protected:
  // Reads the table directly, so deleted rows and built-in flag rows, which the list command
  // leaves out, can be checked too. It needs sign_in() first.
  Rows library_rows(const std::string& sql) {
    return with_user_library(states().library, [&](db::Connection& c) { return testing::rows(c, sql); });
  }
  std::string id_of_created(const std::string& name) { return ok("product_categories_create", {{"name", name}})["id"]; }
  // A live product of category `category` in the open project; returns its id.
  std::string product_in(const std::string& category) {
    auto b = build();
    std::string id = b.product("Item in " + category);
    // Sets the category straight in the table and leaves updated_at at kBuiltAt. Later tests rely
    // on that stamp to tell whether a command touched the product.
    b.sql("UPDATE products SET category = ?1 WHERE id = ?2", category, id);
    return id;
  }
};

TEST_F(ProductCategoriesTest, SignedOutListsAreEmptyAndChangesNeedTheLibrary) {
  // Without a library the two reads answer an empty array, while every change below answers an
  // error.
  EXPECT_EQ(ok("product_categories_list"), Json::array());
  EXPECT_EQ(ok("product_categories_hidden_builtins"), Json::array());
  EXPECT_EQ(err("product_categories_create", {{"name", "Lights"}}), app_error("NoProjectOpen", kNoLibrary));
  EXPECT_EQ(err("product_categories_rename", {{"id", "cat_x"}, {"newName", "X"}}),
            app_error("NoProjectOpen", kNoLibrary));
  EXPECT_EQ(err("product_categories_delete", {{"id", "cat_x"}}), app_error("NoProjectOpen", kNoLibrary));
  EXPECT_EQ(err("product_categories_set_builtin_hidden", {{"id", "glazing"}, {"hidden", true}}),
            app_error("NoProjectOpen", kNoLibrary));
  // Checks on the arguments come first, in the same words.
  EXPECT_EQ(err("product_categories_create", {{"name", " \t "}}),
            app_error("Invalid", "invalid input: category name cannot be empty"));
  // Built-in ids are matched by exact case: "glazing" above got as far as the library check,
  // "Glazing" is refused before it.
  EXPECT_EQ(err("product_categories_set_builtin_hidden", {{"id", "Glazing"}, {"hidden", true}}),
            app_error("Invalid", "invalid input: not a built-in category: Glazing"));
}

TEST_F(ProductCategoriesTest, SlugsKeepAsciiLettersAndDigitsOnly) {
  // Letters are lowered, each run of other characters becomes one underscore, and underscores at
  // either end are dropped. "Ærøskøbing tiles" loses its leading Æ, each ø turns into a single
  // underscore although it is two bytes in UTF-8, and the result is r_sk_bing_tiles. When nothing
  // is left, as with "ÆØÅ", the slug falls back to "category".
  const std::pair<const char*, const char*> cases[] = {
      {"Kitchen fronts", "kitchen_fronts"},   {"Glass & Glazing!!", "glass_glazing"},
      {"Ærøskøbing tiles", "r_sk_bing_tiles"}, {"Ærø", "r"},
      {"ÆØÅ", "category"},                    {"!!!", "category"},
      {"LED-strips 2", "led_strips_2"},       {"  Kjøkken  ", "kj_kken"},
  };
  for (auto [name, slug] : cases) EXPECT_EQ(categories::product::slugify(name), slug) << name;
}

TEST_F(ProductCategoriesTest, IdsComeFromTheNameAndAreNeverHandedOutTwice) {
  sign_in();
  // The clock is set before the create so that both stamps can be compared exactly; the half
  // second comes back as .500 with a +00:00 offset.
  clock().set("2025-03-04T05:06:07.5Z");
  Json first = ok("product_categories_create", {{"name", "  Kitchen fronts "}});
  EXPECT_EQ(first, (Json{{"id", "cat_kitchen_fronts"}, {"name", "Kitchen fronts"}, {"origin", "custom"},
                         {"position", 0}, {"hidden", false}, {"created_at", "2025-03-04T05:06:07.500+00:00"},
                         {"updated_at", "2025-03-04T05:06:07.500+00:00"}}));
  // Two live categories may share a name; only the id must differ, so the second one gets the
  // suffix _2.
  EXPECT_EQ(id_of_created("Kitchen fronts"), "cat_kitchen_fronts_2");
  // The result is the number of products cleared, which is 0 here because no project is open.
  EXPECT_EQ(ok("product_categories_delete", {{"id", "cat_kitchen_fronts"}}), 0);
  // The deleted row still holds its id. The plain slug is therefore not free again, _2 is live,
  // and the next one is _3. Reusing an id could tie old products to a new category.
  EXPECT_EQ(id_of_created("Kitchen fronts"), "cat_kitchen_fronts_3");
  EXPECT_EQ(id_of_created("Ærø"), "cat_r");
  EXPECT_EQ(id_of_created("ÆØÅ"), "cat_category");
  Json list = ok("product_categories_list");
  std::vector<std::string> ids;
  for (const auto& c : list) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"cat_kitchen_fronts_2", "cat_kitchen_fronts_3", "cat_r", "cat_category"}));
  // Deleting the row at position 0 does not renumber the others, so the list now starts at 1.
  EXPECT_EQ(list[0]["position"], 1);
}

TEST_F(ProductCategoriesTest, NewPositionsFollowEveryLiveRowAndAFailedReadGivesZero) {
  sign_in();
  // Hiding a built-in stores a row at position 0 in the same table. The list does not show it, yet
  // it counts as a live row, so "Lights" gets 1.
  ok("product_categories_set_builtin_hidden", {{"id", "glazing"}, {"hidden", true}});
  EXPECT_EQ(ok("product_categories_create", {{"name", "Lights"}})["position"], 1);
  // A position that is no integer cannot be read: the new row goes first.
  with_user_library(states().library, [](db::Connection& c) {
    c.exec("UPDATE product_categories SET position = 'x' WHERE id = 'glazing'");
  });
  // "Lights" still holds position 1, so this 0 is the fallback for the failed read and not a
  // position worked out from the rows.
  EXPECT_EQ(ok("product_categories_create", {{"name", "Rugs"}})["position"], 0);
}

TEST_F(ProductCategoriesTest, RenameTrimsAndFindsOnlyLiveCustomCategories) {
  sign_in();
  const std::string id = id_of_created("Lights");
  // Moves time on so that the rename's updated_at must differ from created_at.
  clock().advance_ms(1000);
  Json renamed = ok("product_categories_rename", {{"id", id}, {"newName", " Lamps "}});
  EXPECT_EQ(renamed["name"], "Lamps");
  // The id keeps the old slug. Products and field definitions refer to a category by id, so a
  // rename needs no change in any project.
  EXPECT_EQ(renamed["id"], "cat_lights");
  EXPECT_NE(renamed["updated_at"], renamed["created_at"]);
  ok("product_categories_set_builtin_hidden", {{"id", "doors"}, {"hidden", false}});
  ok("product_categories_delete", {{"id", id}});
  // Four ways to miss: a built-in, a built-in that has been through the hide command, a deleted
  // custom category and an id that never existed. All get the same message, from rename and delete
  // alike.
  for (const std::string& missing : std::vector<std::string>{"glazing", "doors", id, "cat_never"}) {
    EXPECT_EQ(err("product_categories_rename", {{"id", missing}, {"newName", "X"}}),
              app_error("Invalid", "invalid input: custom category not found: " + missing));
    EXPECT_EQ(err("product_categories_delete", {{"id", missing}}),
              app_error("Invalid", "invalid input: custom category not found: " + missing));
  }
  // The name is checked before the id is looked up, so an unknown id with a blank name reports the
  // name.
  EXPECT_EQ(err("product_categories_rename", {{"id", "cat_never"}, {"newName", " "}}),
            app_error("Invalid", "invalid input: category name cannot be empty"));
}

TEST_F(ProductCategoriesTest, HidingAndShowingABuiltInKeepsOneFlagRow) {
  sign_in();
  ok("product_categories_set_builtin_hidden", {{"id", "glazing"}, {"hidden", true}});
  ok("product_categories_set_builtin_hidden", {{"id", "acoustic"}, {"hidden", true}});
  Json hidden = ok("product_categories_hidden_builtins");
  std::vector<std::string> slugs(hidden.begin(), hidden.end());
  // Sorted here because the test does not depend on the order in which hidden built-ins are
  // returned.
  std::sort(slugs.begin(), slugs.end());
  EXPECT_EQ(slugs, (std::vector<std::string>{"acoustic", "glazing"}));
  ok("product_categories_set_builtin_hidden", {{"id", "glazing"}, {"hidden", false}});
  EXPECT_EQ(ok("product_categories_hidden_builtins"), Json::array({"acoustic"}));
  // Showing a built-in again sets hidden to 0 and keeps the row. Its name column holds just the
  // slug.
  EXPECT_EQ(library_rows("SELECT id, name, origin, position, hidden FROM product_categories WHERE id = 'glazing'"),
            (Rows{{"glazing", "glazing", "built_in", "0", "0"}}));
  // Flag rows share the table with custom categories but have origin built_in, and the list
  // returns custom ones only.
  EXPECT_EQ(ok("product_categories_list"), Json::array());
  const std::string custom = id_of_created("Lights");
  EXPECT_EQ(err("product_categories_set_builtin_hidden", {{"id", custom}, {"hidden", true}}),
            app_error("Invalid", "invalid input: not a built-in category: " + custom));
}

TEST_F(ProductCategoriesTest, DeleteClearsTheOpenProjectsProductsAndMovesItsFieldsToCore) {
  sign_in();
  const std::string id = id_of_created("Fronts");
  open_seeded();
  const std::string p1 = product_in(id), p2 = product_in(id), other = product_in("doors");
  auto b = build();
  // Both scopes have the key "finish", so moving the first definition to core has to settle a
  // clash.
  testing::field_def(b, {.key = "finish", .scope = id, .id = "fd_fronts_finish"});
  testing::field_def(b, {.key = "finish", .scope = "core", .id = "fd_core_finish"});
  // Taken after the setup, so that only what the delete itself writes could show up in the later
  // comparisons.
  const auto log_before = last_log_id();
  const auto meta_before = meta("updated_at");
  // A time nothing else in the setup used: finding it in a row proves that the delete wrote that
  // row.
  clock().set("2025-05-01T00:00:00Z");
  EXPECT_EQ(ok("product_categories_delete", {{"id", id}}), 2);
  // The first sort term is 0 for the two cleared products and 1 for the other, which puts that one
  // last. Within the pair the order is by id, hence min and max below.
  EXPECT_EQ(build().select("SELECT id, category, updated_at FROM products WHERE id IN ('" + p1 + "','" + p2 + "','" +
                           other + "') ORDER BY id = '" + other + "', id"),
            (Rows{{std::min(p1, p2), "NULL", "2025-05-01T00:00:00+00:00"},
                  {std::max(p1, p2), "NULL", "2025-05-01T00:00:00+00:00"},
                  {other, "doors", std::string(testing::ProjectBuilder::kBuiltAt)}}));
  // "finish" is taken in core, so the moved definition becomes finish_2 and the core one keeps its
  // key.
  EXPECT_EQ(build().select("SELECT scope, key FROM field_defs WHERE id = 'fd_fronts_finish'"),
            (Rows{{"core", "finish_2"}}));
  // The category row is only stamped as deleted; it stays in the table and so keeps its id
  // occupied.
  EXPECT_EQ(library_rows("SELECT deleted_at FROM product_categories WHERE id = '" + id + "'"),
            (Rows{{"2025-05-01T00:00:00+00:00"}}));
  // Clearing the products adds no log rows and leaves the project's own updated_at alone, though
  // the products' stamps change.
  EXPECT_TRUE(log_rows(log_before).empty());
  EXPECT_EQ(meta("updated_at"), meta_before);
}

TEST_F(ProductCategoriesTest, MergeMovesProductsAndFieldsThenRetiresACustomSource) {
  sign_in();
  const std::string from = id_of_created("Fronts"), into = id_of_created("Doors and fronts");
  // Signed in, no project: nothing to move, the custom source still goes.
  const std::string spare = id_of_created("Spare");
  EXPECT_EQ(ok("product_categories_merge", {{"from", spare}, {"into", "flooring"}}), 0);
  EXPECT_EQ(library_rows("SELECT deleted_at IS NOT NULL FROM product_categories WHERE id = '" + spare + "'"),
            (Rows{{"1"}}));
  // With no project there is nothing to check `into` against: the source goes all the same.
  const std::string loose = id_of_created("Loose");
  EXPECT_EQ(ok("product_categories_merge", {{"from", loose}, {"into", "Not a category"}}), 0);
  EXPECT_EQ(library_rows("SELECT deleted_at IS NOT NULL FROM product_categories WHERE id = '" + loose + "'"),
            (Rows{{"1"}}));

  open_seeded();
  const std::string p = product_in(from);
  auto b = build();
  testing::field_def(b, {.key = "finish", .scope = from, .id = "fd_from_finish"});
  testing::field_def(b, {.key = "finish", .scope = into, .id = "fd_into_finish"});
  // With "finish" and "finish_2" both taken in the target scope, the moved key must go on to
  // finish_3.
  testing::field_def(b, {.key = "finish_2", .scope = into, .id = "fd_into_finish_2"});
  EXPECT_EQ(ok("product_categories_merge", {{"from", from}, {"into", into}}), 1);
  EXPECT_EQ(build().select("SELECT category FROM products WHERE id = '" + p + "'"), (Rows{{into}}));
  EXPECT_EQ(build().select("SELECT scope, key FROM field_defs WHERE id = 'fd_from_finish'"),
            (Rows{{into, "finish_3"}}));
  // The three merged sources are all retired by now, so the target is the only live custom
  // category.
  EXPECT_EQ(library_rows("SELECT id FROM product_categories WHERE deleted_at IS NULL AND origin = 'custom'"),
            (Rows{{into}}));

  // A built-in source stays a category; its products move.
  const std::string g = product_in("glazing");
  EXPECT_EQ(ok("product_categories_merge", {{"from", "glazing"}, {"into", "windows"}}), 1);
  EXPECT_EQ(build().select("SELECT category FROM products WHERE id = '" + g + "'"), (Rows{{"windows"}}));
}

TEST_F(ProductCategoriesTest, SignedOutAMergeStillMovesTheOpenProjectsProducts) {
  open_seeded();
  const std::string g = product_in("glazing");
  auto b = build();
  testing::field_def(b, {.key = "finish", .scope = "glazing", .id = "fd_glazing_finish"});
  // Both ids are built-in, so the merge works on the project alone and succeeds without a library.
  // The target scope has no "finish", so the key stays as it is.
  EXPECT_EQ(ok("product_categories_merge", {{"from", "glazing"}, {"into", "windows"}}), 1);
  EXPECT_EQ(build().select("SELECT category FROM products WHERE id = '" + g + "'"), (Rows{{"windows"}}));
  EXPECT_EQ(build().select("SELECT scope, key FROM field_defs WHERE id = 'fd_glazing_finish'"),
            (Rows{{"windows", "finish"}}));
}

TEST_F(ProductCategoriesTest, MergeRefusalsChangeNothing) {
  sign_in();
  const std::string from = id_of_created("Fronts");
  // The message lists every built-in id in a fixed order and no custom ones, so a change to the
  // built-ins must be made here as well.
  const std::string choice =
      "invalid input: category must be one of: sanitaryware, tile_stone, flooring, lighting, furniture_ffe, "
      "textiles_upholstery, hardware_ironmongery, appliances, joinery_millwork, paint_wall_finishes, glazing, "
      "sanitary_fittings, doors, windows, wall_systems, insulation, ventilation_hvac, acoustic, roofing, "
      "structural_timber, structural_steel, other";
  EXPECT_EQ(err("product_categories_merge", {{"from", from}, {"into", from}}),
            app_error("Invalid", "invalid input: cannot merge a category into itself"));
  // The source is checked even with no project open, unlike the target, which passes unchecked in
  // that state.
  EXPECT_EQ(err("product_categories_merge", {{"from", "Glazing"}, {"into", "doors"}}), app_error("Invalid", choice));
  open_seeded();
  const std::string p = product_in(from);
  // With a project open the target is checked too, and the bare prefix "cat_" names no category.
  EXPECT_EQ(err("product_categories_merge", {{"from", from}, {"into", "cat_"}}), app_error("Invalid", choice));
  // A refused merge must leave both stores alone: the product keeps its category here, and the
  // source stays live in the library below.
  EXPECT_EQ(build().select("SELECT category FROM products WHERE id = '" + p + "'"), (Rows{{from}}));
  EXPECT_EQ(library_rows("SELECT deleted_at FROM product_categories WHERE id = '" + from + "'"), (Rows{{"NULL"}}));
}

TEST_F(ProductCategoriesTest, AFailingReassignmentLeavesTheProjectUnchanged) {
  sign_in();
  const std::string id = id_of_created("Fronts"), into = id_of_created("Other fronts");
  open_seeded();
  const std::string p = product_in(id);
  auto b = build();
  testing::field_def(b, {.key = "finish", .scope = id, .id = "fd_finish"});
  // The products move first; the field definitions' move then fails.
  b.sql("CREATE TRIGGER refuse_scope BEFORE UPDATE OF scope ON field_defs BEGIN SELECT RAISE(ABORT, 'locked'); END");
  // The merge has to run first. It leaves the category live, so the delete can still find it; the
  // delete then retires it in the library even though its project half fails.
  for (const auto& [name, args] : {std::pair<std::string, Json>{"product_categories_merge", {{"from", id}, {"into", into}}},
                                   {"product_categories_delete", {{"id", id}}}}) {
    SCOPED_TRACE(name);
    Json e = err(name, args);
    EXPECT_EQ(e["tag"], "Sqlite");
    EXPECT_NE(e["message"].get<std::string>().find("locked"), std::string::npos) << e.dump();
    // The old category and the old stamp together show that the products' update was rolled back.
    EXPECT_EQ(build().select("SELECT category, updated_at FROM products WHERE id = '" + p + "'"),
              (Rows{{id, std::string(testing::ProjectBuilder::kBuiltAt)}}));
    EXPECT_EQ(build().select("SELECT scope FROM field_defs WHERE id = 'fd_finish'"), (Rows{{id}}));
  }
  // The merge left the library alone; the delete's library half stands.
  EXPECT_EQ(library_rows("SELECT deleted_at IS NOT NULL FROM product_categories WHERE id = '" + id + "'"),
            (Rows{{"1"}}));
}

}  // namespace
}  // namespace mosk::library
