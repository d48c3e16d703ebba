/*
 * Checks the JSON of product and alternative cards and the list of gone product ids. Each test
 * writes rows through the builder, calls a widget command by name with `ok` or `err`, and compares
 * the JSON that comes back. The rows decide which scheme, chosen alternative, demand and image a
 * card shows, so the order of inserts and updates between calls is part of each case. The last
 * test closes the project first and expects the same error tag from each listed command.
 */
#include <optional>
#include <string>
#include <vector>

#include "widgets_fixture.h"

namespace mosk::testing {
namespace {

using widget_rows::pin;

class WidgetCards : public WidgetsTest {};

TEST_F(WidgetCards, ProductCardGolden) {
  auto b = build();
  const std::string scheme = b.scheme("Kitchen A", "Kitchen");
  const std::string product = b.product("Tap", "Kitchen", scheme);
  const std::string alt = b.alternative(product, "Brass", 120.5);
  const std::string image = b.image("brass-1");
  // Column names and card members differ: `waste_factor_pct` 5 comes back twice, as the card's
  // `wasteFactorPct` and as `wastePct` of the chosen alternative. The non-zero demand of 2 keeps
  // the pin fallback out, hence `demandIsPinDerived` false.
  b.sql("UPDATE products SET ref_code = 'K-1', category = 'fixtures', demand_qty = 2, demand_unit = 'each', "
        "waste_factor_pct = 5 WHERE id = ?1", product);
  b.sql("UPDATE alternatives SET manufacturer = 'Acme', currency = 'NOK', qty = 2, unit = 'pcs', sold_as = 'pair', "
        "units_to_buy_override = 3, markup_pct_override = 12.5 WHERE id = ?1", alt);
  // The choice is stored on the link between scheme and product, so the product must already be in
  // the scheme. Without that row this update matches nothing and the card has no `chosenAlt`.
  b.sql("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE product_id = ?2", alt, product);
  b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 'x')", alt, image);

  const Json card = ok("widget_snapshot_product", {{"productId", product}, {"schemeId", scheme}});
  // Comparing the dumped text also fixes the order of the members and the number format: the
  // integers 2 and 3 written above must come out as 2.0 and 3.0.
  EXPECT_EQ(card.dump(),
            R"({"productId":")" + product + R"(","schemeId":")" + scheme + R"(","snapshotAt":")" + kNow +
                R"(","snapshotData":{"refCode":"K-1","name":"Tap","category":"fixtures","room":"Kitchen",)"
                R"("status":"draft","imageHash":")" + image + R"(","schemeName":"Kitchen A","chosenAlt":{"name":"Brass",)"
                R"("manufacturer":"Acme","model":null,"unitPrice":120.5,"currency":"NOK","qty":2.0,"unit":"pcs",)"
                R"("coveragePerUnit":null,"coverageUnit":null,"soldAs":"pair","unitsToBuyOverride":3.0,)"
                R"("wastePct":5.0,"markupPct":12.5},"demandQty":2.0,"demandUnit":"each","wasteFactorPct":5.0,)"
                R"("demandIsPinDerived":false}})");
  // Nothing is written by a snapshot.
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(WidgetCards, DemandFallsBackToPinsOfTheActiveVersionOnly) {
  // The wanted values are Json, so a case can expect null as well as a number or a text.
  struct Case {
    std::optional<double> qty;
    std::optional<std::string> unit;
    bool active_version;
    Json want_qty;
    Json want_unit;
    bool pin_derived;
  };
  // A quantity of null, zero or less counts as no demand, and the pins then replace it if the unit
  // is null, "each" or "roll". With the null unit the card says "each", while "roll" is kept. A
  // real quantity such as 12.5 stays, and its null unit stays null.
  const std::vector<Case> cases = {
      {0.0, std::nullopt, true, 3.0, "each", true},
      {std::nullopt, std::nullopt, true, 3.0, "each", true},
      {0.0, "roll", true, 3.0, "roll", true},
      {0.0, "m2", true, 0.0, "m2", false},  // an area unit ignores the pins
      {0.0, "Each", true, 0.0, "Each", false},  // the unit comparison is exact
      {12.5, std::nullopt, true, 12.5, nullptr, false},
      {-1.0, "each", true, 3.0, "each", true},
      {0.0, std::nullopt, false, 0.0, nullptr, false},  // no active version: no fallback
  };
  // Read before the loop, because the last case deletes the `meta` row that names the active
  // version.
  const std::string version = active_version();
  for (const auto& c : cases) {
    auto b = build();
    const std::string product = b.product("P");
    b.sql("UPDATE products SET demand_qty = ?1, demand_unit = ?2 WHERE id = ?3", c.qty, c.unit, product);
    // Three live pins of 1 give the expected 3. Counting the deleted pin as well would give 8, and
    // counting the other version's pin would give 10.
    for (int i = 0; i < 3; ++i) pin(b, version, product, 1);
    pin(b, version, product, 5, /*deleted=*/true);
    pin(b, widget_rows::design_version(b, false), product, 7);  // another version's pin
    if (c.active_version)
      b.sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('active_version_id', ?1)", version);
    else
      b.sql("DELETE FROM meta WHERE key = 'active_version_id'");
    const Json data = ok("widget_snapshot_product", {{"productId", product}, {"schemeId", ""}})["snapshotData"];
    // In the trace -99 stands for a null quantity, which keeps it apart from the -1 case.
    SCOPED_TRACE(c.unit.value_or("(null unit)") + " " + std::to_string(c.qty.value_or(-99)));
    // Compared as text, since a comparison of numbers would also accept 3 for 3.0.
    EXPECT_EQ(data["demandQty"].dump(), c.want_qty.dump());
    EXPECT_EQ(data["demandUnit"], c.want_unit);
    EXPECT_EQ(data["demandIsPinDerived"], c.pin_derived);
  }
}

TEST_F(WidgetCards, SchemeResolution) {
  auto b = build();
  const std::string other = b.scheme("Other", "Bath");
  // A product of no room in the seeded default scheme: its effective scheme.
  const std::string in_default = b.product("Lamp", std::nullopt, default_scheme());
  // The requested scheme exists but does not hold the product, so the card turns to the scheme
  // that does.
  Json card = ok("widget_snapshot_product", {{"productId", in_default}, {"schemeId", other}});
  EXPECT_EQ(card["schemeId"], default_scheme());
  EXPECT_EQ(card["snapshotData"]["schemeName"], "Default");
  card = ok("widget_snapshot_product", {{"productId", in_default}, {"schemeId", ""}});
  EXPECT_EQ(card["schemeId"], default_scheme());

  // A product in no scheme keeps the requested id, even one naming nothing.
  const std::string loose = b.product("Loose");
  card = ok("widget_snapshot_product", {{"productId", loose}, {"schemeId", other}});
  EXPECT_EQ(card["schemeId"], other);
  EXPECT_EQ(card["snapshotData"]["schemeName"], "Other");
  EXPECT_EQ(card["snapshotData"]["chosenAlt"], nullptr);
  // With no scheme requested and none to fall back on, the empty id is returned as it came and the
  // name is null.
  card = ok("widget_snapshot_product", {{"productId", loose}, {"schemeId", ""}});
  EXPECT_EQ(card["schemeId"], "");
  EXPECT_EQ(card["snapshotData"]["schemeName"], nullptr);

  // A room mapped by the active presentation wins over the product's links.
  const std::string bath2 = b.scheme("Bath 2", "Bath");
  const std::string in_bath = b.product("Sink", "Bath", other);
  b.link(bath2, in_bath);
  b.presentation_room(active_presentation(), "Bath", bath2);
  EXPECT_EQ(ok("widget_snapshot_product", {{"productId", in_bath}, {"schemeId", ""}})["schemeId"], bath2);
  // The room mapping decides only when the request leaves the scheme open. A requested scheme that
  // holds the product is kept, here `other` instead of the mapped `bath2`.
  EXPECT_EQ(ok("widget_snapshot_product", {{"productId", in_bath}, {"schemeId", other}})["schemeId"], other);

  // A soft-deleted scheme still resolves, without a name.
  b.sql("UPDATE schemes SET deleted_at = 'x' WHERE id = ?1", other);
  EXPECT_EQ(ok("widget_snapshot_product", {{"productId", in_bath}, {"schemeId", other}})["snapshotData"]["schemeName"],
            nullptr);
}

// Builds the image choice up from its last resort: the product's own hash, then the images of live
// alternatives, then those of the chosen alternative. Each step adds rows that must beat the
// result before it.
TEST_F(WidgetCards, ImageChoice) {
  auto b = build();
  const std::string scheme = default_scheme();
  const std::string product = b.product("Chair", std::nullopt, scheme);
  const std::string chosen = b.alternative(product, "Chosen");
  const std::string first = b.alternative(product, "First");
  const std::string second = b.alternative(product, "Second");
  // The positions run against the order of creation, so picking the alternative created first
  // would fail the test.
  b.sql("UPDATE alternatives SET position = 1 WHERE id = ?1", second);
  b.sql("UPDATE alternatives SET position = 2 WHERE id = ?1", first);
  b.sql("UPDATE products SET image_hash = 'own' WHERE id = ?1", product);
  b.sql("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE product_id = ?2", chosen, product);
  auto add_image = [&](const std::string& alt, const std::string& bytes, int position) {
    const std::string hash = b.image(bytes);
    b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, ?3, 'x')", alt,
          hash, position);
    return hash;
  };
  auto image = [&] {
    return ok("widget_snapshot_product", {{"productId", product}, {"schemeId", scheme}})["snapshotData"]["imageHash"];
  };
  EXPECT_EQ(image(), "own");
  // This image has the lowest position of those added before the next check, yet it loses:
  // alternatives are ranked by their own position first (`second` 1, `first` 2), and image
  // positions only count within one alternative.
  add_image(first, "first", 0);
  const std::string second_b = add_image(second, "second-b", 5);
  const std::string second_a = add_image(second, "second-a", 1);
  EXPECT_EQ(image(), second_a);  // lowest live alternative, then lowest image
  (void)second_b;
  const std::string chosen_image = add_image(chosen, "chosen", 0);
  EXPECT_EQ(image(), chosen_image);
  // A deleted chosen alternative keeps its image but is no longer shown.
  b.sql("UPDATE alternatives SET deleted_at = 'x' WHERE id = ?1", chosen);
  const Json data = ok("widget_snapshot_product", {{"productId", product}, {"schemeId", scheme}})["snapshotData"];
  EXPECT_EQ(data["imageHash"], chosen_image);
  EXPECT_EQ(data["chosenAlt"], nullptr);

  // An alternative card of an alternative without images shows the card's
  // image, here that of the deleted chosen one.
  const Json alt_card = ok("widget_snapshot_alternative", {{"altId", first}});
  // Storing the same bytes again yields the same hash, so this call serves as a lookup. The
  // alternative's own image comes before that of the chosen one.
  EXPECT_EQ(alt_card["snapshotData"]["imageHash"], b.image("first"));
  const std::string bare = b.alternative(product, "Bare");
  EXPECT_EQ(ok("widget_snapshot_alternative", {{"altId", bare}})["snapshotData"]["imageHash"], chosen_image);
}

TEST_F(WidgetCards, AlternativeCard) {
  auto b = build();
  // The alternative has no markup of its own, so its card must show this project value as 15.0.
  b.sql("UPDATE project SET markup_pct = 15");
  const std::string product = b.product("Rug", "Hall");
  const std::string alt = b.alternative(product, "Wool", 99.0);
  b.sql("UPDATE alternatives SET pattern_repeat_mm = 640, height_mm = 10000 WHERE id = ?1", alt);
  // Waste here follows from the roll and the strips: 2400 + 100 + 640 = 3140 mm per strip, 3 whole
  // strips from 10000 mm, of which 7200 mm is used. 10000 / 7200 - 1 is about 38.9 %.
  b.sql("UPDATE products SET ceiling_height_mm = 2400, wallpaper_trim_mm = 100 WHERE id = ?1", product);
  const Json card = ok("widget_snapshot_alternative", {{"altId", alt}});
  EXPECT_EQ(card["altId"], alt);
  EXPECT_EQ(card["productId"], product);
  // The product is in no scheme and this command takes no scheme id, so the card carries an empty
  // one.
  EXPECT_EQ(card["schemeId"], "");
  EXPECT_EQ(card["snapshotAt"], kNow);
  EXPECT_EQ(card["snapshotData"]["name"], "Rug");
  const Json& chosen = card["snapshotData"]["chosenAlt"];
  EXPECT_EQ(chosen["name"], "Wool");
  EXPECT_EQ(chosen["markupPct"].dump(), "15.0");
  // 10 m rolls, 2.4 m + 0.1 m trim + 0.64 m repeat per strip: 3 strips of 2.4 m.
  EXPECT_DOUBLE_EQ(chosen["wastePct"].get<double>(), (10000.0 / (2400.0 * 3) - 1) * 100);

  // Gone alternative or product: null.
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", product);
  // Only the product was deleted; its alternative is still live, but its card is null all the
  // same. Gone items are a null result, not an error.
  EXPECT_EQ(ok("widget_snapshot_alternative", {{"altId", alt}}), nullptr);
  EXPECT_EQ(ok("widget_snapshot_product", {{"productId", product}, {"schemeId", ""}}), nullptr);
  EXPECT_EQ(ok("widget_snapshot_alternative", {{"altId", "nope"}}), nullptr);
}

TEST_F(WidgetCards, GoneProductIds) {
  auto b = build();
  const std::string a = b.product("A"), live = b.product("B");
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", a);
  // The reply lists the ids that are gone, not those that exist. Deleted and unknown ids are
  // treated alike, and input order and repeats are kept: a, live, a, never gives a, a, never.
  EXPECT_EQ(ok("widget_product_exists_batch", {{"ids", {a, live, a, "never"}}}), Json({a, a, "never"}));
  EXPECT_EQ(ok("widget_product_exists_batch", {{"ids", Json::array()}}), Json::array());
  // More ids than one statement may bind: the database's error, not a guess.
  std::vector<std::string> many(40000, live);
  // All 40000 entries are the same live id, so the limit applies to the length of the list and not
  // to the number of distinct products.
  const Json e = err("widget_product_exists_batch", {{"ids", many}});
  EXPECT_EQ(e["tag"], "Sqlite");
}

TEST_F(WidgetCards, NeedAnOpenProject) {
  ok("file_close");
  for (const char* name : {"widget_snapshot_product", "widget_snapshot_alternative", "widget_product_exists_batch",
                           "widget_snapshot_schedule", "widget_snapshot_versions", "widget_snapshot_project_summary",
                           "widget_refresh"}) {
    // One object holds the arguments for all the commands in the list, so a call cannot fail for a
    // missing argument before it reaches the check for an open project.
    const Json args = {{"productId", "p"}, {"schemeId", ""}, {"altId", "a"}, {"ids", Json::array()},
                       {"scopeRef", "r"}, {"scope", "project"}, {"subjectId", "s"}, {"boardItemId", "i"}};
    EXPECT_EQ(err(name, args)["tag"], "NoProjectOpen") << name;
  }
}

}  // namespace
}  // namespace mosk::testing
