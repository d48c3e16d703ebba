// Product and scheme links, and the category counts.
#include <gtest/gtest.h>

#include "products/product_fixture.h"

namespace mosk::testing {
namespace {

// Checks the commands that tie products to schemes and take them out again, along with the
// category counts. Linking adds a row at the end of a scheme. Removal has two forms:
// products_unlink finds the scheme through the product's room and the active presentation's
// mapping, while products_unlink_from_scheme is told which one. They differ in what they record
// when there is nothing to remove, so the tests compare the log, the links and the project's stamp
// separately.
class Linking : public ProductTest {};

TEST_F(Linking, LinkAddsTheProductAfterTheSchemesLastRow) {
  const std::string id = create_id("Lamp", "Hall");
  const std::string hall = one("SELECT id FROM schemes WHERE room = 'Hall'");
  // Creating the lamp with a room has already linked it to that room's scheme, so linking it again
  // is a duplicate and is refused.
  EXPECT_EQ(err("products_link", {{"id", id}, {"targetSchemeId", hall}}),
            invalid("product is already included in scheme " + hall));

  const std::string second = build().scheme("Second");
  // A deleted product's link at position 4 still counts.
  const std::string gone = build().product("Gone", std::nullopt, second);
  build().sql("UPDATE scheme_products SET position = 4 WHERE product_id = ?1", gone);
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", gone);

  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto before = last_log_id();
  // The highest position in the scheme is 4, on the deleted product's link, so the new link gets 4
  // + 1 = 5.0. Counting live products only would give 1.0.
  Json p = ok("products_link", {{"id", id}, {"targetSchemeId", second}});
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(one("SELECT position || ' ' || created_at FROM scheme_products WHERE scheme_id = '" + second +
                "' AND product_id = '" + id + "'"),
            "5.0 " + kNow);
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log(kNow, "scheme_products", id, "include", {}, {}, second)});
  EXPECT_EQ(meta("updated_at"), kNow);

  const std::string deleted_scheme = build().scheme("Deleted");
  build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", deleted_scheme);
  EXPECT_EQ(err("products_link", {{"id", id}, {"targetSchemeId", deleted_scheme}}),
            invalid("target scheme not found: " + deleted_scheme));
  // The link row of the deleted product still exists, but the product itself no longer counts as
  // found.
  EXPECT_EQ(err("products_link", {{"id", gone}, {"targetSchemeId", second}}), invalid("product not found: " + gone));
}

TEST_F(Linking, AProductLinkedToAMappedSchemeIsListed) {
  const std::string office = build().scheme("Office", std::string("Office"));
  const std::string id = build().product("Desk", std::string("Office"));
  // Two things are lacking here: Office has no scheme mapped to it, and the desk has no link to
  // one. The steps below add both before the desk is listed.
  EXPECT_EQ(ok("products_list"), Json::array());
  build().presentation_room(presentation, "Office", office);
  ok("products_link", {{"id", id}, {"targetSchemeId", office}});
  EXPECT_EQ(names(ok("products_list")), std::vector<std::string>{"Desk"});
}

TEST_F(Linking, UnlinkTakesOnlyTheRoomsMappedScheme) {
  const std::string id = create_id("Lamp", "Hall");
  const std::string hall = one("SELECT id FROM schemes WHERE room = 'Hall'");
  const std::string extra = build().scheme("Extra");
  // Gives the lamp a second link, so the test can tell removal from the room's scheme apart from
  // removal everywhere.
  ok("products_link", {{"id", id}, {"targetSchemeId", extra}});
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto before = last_log_id();
  EXPECT_EQ(ok("products_unlink", {{"id", id}})["id"], id);
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log(kNow, "scheme_products", id, "exclude", {}, {}, hall)});
  EXPECT_EQ(ok("product_schemes_get", {{"id", id}}), Json{extra});
  // Again, with no link left to the mapped scheme: nothing logged, the
  // project stamped all the same.
  clock().advance_ms(1000);
  // The clock has moved on by a second, so the stamp below can only match if the second call wrote
  // it.
  const auto again = last_log_id();
  EXPECT_EQ(ok("products_unlink", {{"id", id}})["id"], id);
  EXPECT_EQ(last_log_id(), again);
  EXPECT_EQ(meta("updated_at"), format_rfc3339(clock().now()));
  EXPECT_EQ(ok("product_schemes_get", {{"id", id}}), Json{extra});
}

TEST_F(Linking, UnlinkWithoutAMappingOnlyStampsTheProject) {
  const std::string loose = create_id("Loose");
  const std::string roomed = create_id("Roomed", "Hall");
  // Hall's scheme and the link to it stay. Without an active presentation there is no mapping to
  // lead from the room to that scheme, so both products, with and without a room, take the same
  // path.
  build().sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  for (const std::string& id : {loose, roomed}) {
    // Each pass needs a new time, or the stamp from the pass before would satisfy the check.
    clock().advance_ms(1000);
    const auto before = last_log_id();
    const auto links_before = links(id);
    EXPECT_EQ(ok("products_unlink", {{"id", id}})["id"], id);
    EXPECT_EQ(last_log_id(), before);
    EXPECT_EQ(links(id), links_before);
    EXPECT_EQ(meta("updated_at"), format_rfc3339(clock().now()));
  }
  EXPECT_EQ(err("products_unlink", {{"id", "nope"}}), invalid("product not found: nope"));
}

TEST_F(Linking, UnlinkFromSchemeAlwaysLogs) {
  const std::string id = create_id("Lamp");
  const std::string other = build().scheme("Other");
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto before = last_log_id();
  // The lamp was never linked to this scheme, yet the call succeeds and logs an exclude row,
  // unlike a repeated products_unlink.
  EXPECT_EQ(ok("products_unlink_from_scheme", {{"productId", id}, {"schemeId", other}}), nullptr);
  EXPECT_EQ(ok("products_unlink_from_scheme", {{"productId", id}, {"schemeId", scheme}}), nullptr);
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{log(kNow, "scheme_products", id, "exclude", {}, {}, other),
                                                   log(kNow, "scheme_products", id, "exclude", {}, {}, scheme)}));
  EXPECT_EQ(ok("product_schemes_get", {{"id", id}}), Json::array());
  EXPECT_EQ(err("products_unlink_from_scheme", {{"productId", "nope"}, {"schemeId", scheme}}),
            invalid("product not found: nope"));
}

TEST_F(Linking, SchemesOfAProductIncludeDeletedSchemesAndNothingForUnknownIds) {
  const std::string id = create_id("Lamp");
  // Deleting a scheme leaves its links in the answer, whereas deleting the product, further down,
  // empties it.
  build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", scheme);
  EXPECT_EQ(ok("product_schemes_get", {{"id", id}}), Json{scheme});
  EXPECT_EQ(ok("product_schemes_get", {{"id", "nope"}}), Json::array());
  ok("products_delete", {{"id", id}});
  EXPECT_EQ(ok("product_schemes_get", {{"id", id}}), Json::array());
}

TEST_F(Linking, CategoryCountsCountLiveCategorisedProducts) {
  EXPECT_EQ(ok("products_count_by_category"), Json::array());
  const std::string d1 = create_id("D1"), d2 = create_id("D2"), l = create_id("L"), gone = create_id("Gone");
  // Has no category and must not show up as a group of its own.
  create("None");
  for (const auto& [id, category] : std::vector<std::pair<std::string, std::string>>{
           {d1, "doors"}, {d2, "doors"}, {l, "lighting"}, {gone, "lighting"}})
    set_product(build(), id, "category", category);
  ok("products_delete", {{"id", gone}});
  // Two products were put in lighting but one is deleted, so the count is 1.
  EXPECT_EQ(ok("products_count_by_category"),
            (Json{{{"category", "doors"}, {"count", 2}}, {{"category", "lighting"}, {"count", 1}}}));
}

}  // namespace
}  // namespace mosk::testing
