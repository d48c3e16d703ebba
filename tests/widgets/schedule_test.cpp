/*
 * Checks the schedule snapshot: which products it lists, in what order, and how units to buy and
 * line totals are worked out. With a room name as scope, `scopeRef` is a scheme id; with the scope
 * "project" it is a presentation id, and each room finds its own scheme. Most tests create
 * products through `priced`, whose base case is 4 units and a total of 160, and then change single
 * columns to see which figure moves.
 */
#include <optional>
#include <string>
#include <vector>

#include "widgets_fixture.h"

namespace mosk::testing {
namespace {

class WidgetSchedule : public WidgetsTest {
 protected:
  // A product of `room` in `scheme` whose chosen alternative costs 40 for 1,
  // with a demand of 3 "each" and 10 % waste.
  std::pair<std::string, std::string> priced(const std::string& room, const std::string& scheme,
                                             const std::string& name = "Tile") {
    auto b = build();
    const std::string product = b.product(name, room, scheme);
    const std::string alt = b.alternative(product, name + " alt", 40.0);
    b.sql("UPDATE products SET demand_qty = 3, demand_unit = 'each', waste_factor_pct = 10 WHERE id = ?1", product);
    // Matches product and scheme, so the choice holds in this scheme only. `ProjectScope` relies
    // on it when it links the same product to a second scheme without a choice.
    b.sql("UPDATE scheme_products SET chosen_alt_id = ?1 WHERE product_id = ?2 AND scheme_id = ?3", alt, product,
          scheme);
    return {product, alt};
  }
  Json room_schedule(const std::string& scheme, const std::string& room) {
    return ok("widget_snapshot_schedule", {{"scopeRef", scheme}, {"scope", room}});
  }
  // The size check does not stop the test, as fatal gtest assertions need a void function. For an
  // empty list `at(0)` then throws, which fails the test too.
  Json only_row(const std::string& scheme, const std::string& room) {
    const Json s = room_schedule(scheme, room);
    EXPECT_EQ(s["snapshotData"].size(), 1u);
    return s["snapshotData"].at(0);
  }
};

TEST_F(WidgetSchedule, RoomScheduleGolden) {
  auto b = build();
  const std::string scheme = b.scheme("Kitchen A", "Kitchen");
  auto [product, alt] = priced("Kitchen", scheme);
  b.sql("UPDATE alternatives SET source_url = 'https://shop.example/t', currency = 'NOK' WHERE id = ?1", alt);
  // This product and the next two must stay out of the list: one is not in the scheme, one has no
  // chosen alternative, and one differs from the requested room only in letter case.
  b.product("Not in scheme", "Kitchen");
  const std::string unchosen = b.product("Unchosen", "Kitchen", scheme);
  b.product("Lower case room", "kitchen", scheme);
  (void)unchosen;
  const Json s = room_schedule(scheme, "Kitchen");
  // `wastePct` is null in a schedule row although the product has 10 % waste. The waste still
  // counts in the figures: 3 x 1.1 = 3.3, rounded up to 4 units, times 40 = 160.
  EXPECT_EQ(s.dump(),
            R"({"schemeId":")" + scheme + R"(","schemeName":"Kitchen A","scope":{"type":"room","room":"Kitchen"},)"
                R"("snapshotAt":")" + kNow + R"(","snapshotData":[{"id":")" + product +
                R"(","refCode":null,"name":"Tile","category":null,"room":"Kitchen","status":"draft","chosenAlt":)"
                R"({"name":"Tile alt","manufacturer":null,"model":null,"unitPrice":40.0,"currency":"NOK","qty":1.0,)"
                R"("unit":null,"coveragePerUnit":null,"coverageUnit":null,"soldAs":null,"unitsToBuyOverride":null,)"
                R"("wastePct":null,"markupPct":null},"sourceUrl":"https://shop.example/t","imageHash":null,)"
                R"("lineTotal":160.0,"unitsToBuy":4.0}],"showUrls":false,"showSummary":false,"showImages":false,)"
                R"("titleFontFamily":null,"titleFontSize":null,"detailFontFamily":null,"detailFontSize":null,)"
                R"("headerColor":null,"rowColor":null})");
  EXPECT_TRUE(log_rows().empty());
  // A soft-deleted scheme still names the schedule; an unknown id names it itself.
  b.sql("UPDATE schemes SET deleted_at = 'x' WHERE id = ?1", scheme);
  // Unlike a product card, whose `schemeName` turns null once the scheme is deleted, a schedule
  // keeps the name.
  EXPECT_EQ(room_schedule(scheme, "Kitchen")["schemeName"], "Kitchen A");
  EXPECT_EQ(room_schedule("no-such", "Kitchen")["schemeName"], "no-such");
  EXPECT_EQ(room_schedule("no-such", "Kitchen")["snapshotData"], Json::array());
}

TEST_F(WidgetSchedule, LineQuantitiesAndPrices) {
  // An empty SQL text means the case leaves that row as `priced` made it. `units` and `total` are
  // Json so that they can be null.
  struct Case {
    const char* what;
    const char* alt_sql;      // run on the alternative (?1)
    const char* product_sql;  // run on the product (?1)
    Json units;
    Json total;
  };
  // Markup 25 gives 4 x 40 x 1.25 = 200. An override of 7 is taken as it is, without waste: 7 x 40
  // = 280. Without demand there are no units, the override is ignored and `qty` is priced: 2 x 40
  // = 80. The last case is rounded once, at the end: 3 x 10.005 x 1.1 = 33.0165 becomes 33.02,
  // whereas rounding the marked-up unit price to 11.01 first would give 33.03.
  const std::vector<Case> cases = {
      {"ceil(3 x 1.1) = 4 units of 40", "", "", 4.0, 160.0},
      {"markup override 25", "UPDATE alternatives SET markup_pct_override = 25 WHERE id = ?1", "", 4.0, 200.0},
      {"a VAT override changes neither", "UPDATE alternatives SET vat_rate_pct_override = 0 WHERE id = ?1", "", 4.0,
       160.0},
      {"no unit price", "UPDATE alternatives SET unit_price = NULL WHERE id = ?1", "", 4.0, nullptr},
      {"units override 7", "UPDATE alternatives SET units_to_buy_override = 7 WHERE id = ?1", "", 7.0, 280.0},
      {"override without demand: qty", "UPDATE alternatives SET units_to_buy_override = 7, qty = 2 WHERE id = ?1",
       "UPDATE products SET demand_qty = NULL, demand_unit = NULL WHERE id = ?1", nullptr, 80.0},
      {"no demand, project markup", "UPDATE alternatives SET qty = 3, unit_price = 10.005 WHERE id = ?1",
       "UPDATE products SET demand_qty = NULL WHERE id = ?1; UPDATE project SET markup_pct = 10", nullptr, 33.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = build();
    // Cases share one project, and the last one sets its markup, so each pass starts from a known
    // zero.
    b.sql("UPDATE project SET markup_pct = 0");
    // A room and a scheme for each case keep the products of earlier passes out of the single row
    // expected below.
    const std::string room = std::string("Room ") + c.what;
    const std::string scheme = b.scheme("S", room);
    auto [product, alt] = priced(room, scheme);
    if (*c.alt_sql) b.sql(c.alt_sql, alt);
    if (*c.product_sql) {
      std::string sql = c.product_sql;
      // A case may hold two statements. Only the first is bound to the product; the second, which
      // changes the project, takes no argument and is run by itself.
      auto split = sql.find("; ");
      b.sql(sql.substr(0, split), product);
      if (split != std::string::npos) b.sql(sql.substr(split + 2));
    }
    const Json row = only_row(scheme, room);
    EXPECT_EQ(row["unitsToBuy"].dump(), c.units.dump());
    EXPECT_EQ(row["lineTotal"].dump(), c.total.dump());
  }
}

TEST_F(WidgetSchedule, DemandFromPinsAndDeletedChoice) {
  auto b = build();
  const std::string scheme = b.scheme("S", "Hall");
  auto [product, alt] = priced("Hall", scheme);
  b.sql("UPDATE products SET demand_qty = NULL, demand_unit = NULL WHERE id = ?1", product);
  // Two pins of 1 and 2 add up to a demand of 3: quantities are summed, pins are not counted.
  widget_rows::pin(b, active_version(), product, 1);
  widget_rows::pin(b, active_version(), product, 2);
  EXPECT_EQ(only_row(scheme, "Hall")["unitsToBuy"].dump(), "4.0");  // ceil(3 x 1.1)
  b.sql("DELETE FROM meta WHERE key = 'active_version_id'");
  EXPECT_EQ(only_row(scheme, "Hall")["unitsToBuy"], nullptr);

  // A soft-deleted chosen alternative: listed without it, with its image.
  const std::string hash = b.image("deleted-alt");
  b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 'x')", alt, hash);
  b.sql("UPDATE alternatives SET deleted_at = 'x' WHERE id = ?1", alt);
  const Json row = only_row(scheme, "Hall");
  // The link still names the deleted alternative, so the product stays in the list, unlike one
  // that never had a choice. What depends on the alternative is null.
  for (const char* key : {"chosenAlt", "sourceUrl", "lineTotal", "unitsToBuy"}) EXPECT_EQ(row[key], nullptr) << key;
  EXPECT_EQ(row["imageHash"], hash);
}

TEST_F(WidgetSchedule, ProjectScope) {
  auto b = build();
  const std::string presentation = b.presentation("Client view");
  const std::string bath_a = b.scheme("Bath A", "Bath"), bath_b = b.scheme("Bath B", "Bath");
  // From here on this presentation shows "Bath" through `bath_b`, although `bath_a` was created
  // first.
  b.presentation_room(presentation, "Bath", bath_b);
  auto [in_a, alt_a] = priced("Bath", bath_a, "In A");
  // The choice made in `bath_a` must not carry over, so "In A" is expected with a null
  // `chosenAlt`.
  b.link(bath_b, in_a);  // in the mapped scheme too, without a choice
  auto [in_b, alt_b] = priced("Bath", bath_b, "In B");
  const std::string hall = b.scheme("Hall", "Hall");
  auto [in_hall, alt_hall] = priced("Hall", hall, "In Hall");  // unmapped room: its first live scheme
  const std::string attic = b.product("Attic thing", "Attic");  // unmapped room without schemes
  const std::string attic_alt = b.alternative(attic, "A");
  const std::string hash = b.image("attic");
  b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, 0, 'x')", attic_alt,
        hash);
  // No room: the effective scheme of the project's active presentation.
  auto [roomless, roomless_alt] = priced("", default_scheme(), "Roomless");
  b.sql("UPDATE products SET room = NULL WHERE id = ?1", roomless);

  const Json s = ok("widget_snapshot_schedule", {{"scopeRef", presentation}, {"scope", "project"}});
  EXPECT_EQ(s["schemeName"], "Client view");
  EXPECT_EQ(s["scope"], Json({{"type", "project"}}));
  const Json& rows = s["snapshotData"];
  // Stops the test if the count is wrong, as the checks below index the rows directly.
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r["name"]);
  // The rooms come as Bath, Hall, Attic, so not by name, and the product without a room is last.
  EXPECT_EQ(names, (std::vector<std::string>{"In A", "In B", "In Hall", "Attic thing", "Roomless"}));
  EXPECT_EQ(rows[0]["chosenAlt"], nullptr);
  EXPECT_EQ(rows[1]["chosenAlt"]["name"], "In B alt");
  EXPECT_EQ(rows[2]["lineTotal"].dump(), "160.0");
  // In project scope a product is listed even without a chosen alternative, and its image comes
  // from an alternative nobody chose.
  EXPECT_EQ(rows[3]["chosenAlt"], nullptr);
  EXPECT_EQ(rows[3]["imageHash"], hash);
  EXPECT_EQ(rows[4]["chosenAlt"]["name"], "Roomless alt");

  // "Project" is a room; an unknown presentation names itself.
  EXPECT_EQ(ok("widget_snapshot_schedule", {{"scopeRef", "p"}, {"scope", "Project"}})["scope"],
            Json({{"type", "room"}, {"room", "Project"}}));
  // Only the exact lower-case word selects the whole project; here the id "p" is looked up as a
  // presentation.
  EXPECT_EQ(ok("widget_snapshot_schedule", {{"scopeRef", "p"}, {"scope", "project"}})["schemeName"], "p");
}

TEST_F(WidgetSchedule, EmptyProjectAndMissingSettingsRow) {
  const Json s = ok("widget_snapshot_schedule", {{"scopeRef", "x"}, {"scope", "project"}});
  EXPECT_EQ(s["snapshotData"], Json::array());
  EXPECT_EQ(s["showImages"], false);
  EXPECT_EQ(s["headerColor"], nullptr);
  // The list is empty, so there is nothing to price, yet the missing `project` row still makes the
  // command fail instead of returning an empty schedule.
  build().sql("DELETE FROM project");
  EXPECT_EQ(err("widget_snapshot_schedule", {{"scopeRef", "x"}, {"scope", "project"}}),
            app_error("Sqlite", "sqlite error: Query returned no rows"));
}

}  // namespace
}  // namespace mosk::testing
