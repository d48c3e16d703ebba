// The scheme-by-product matrix: which lines, in which order, with which
// alternative, and the priced quantities of each.
#include <gtest/gtest.h>

#include "products/product_fixture.h"

namespace mosk::testing {
namespace {

class Matrix : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    build().sql("UPDATE project SET vat_rate_pct = 25, markup_pct = 10");
  }
  // (scheme name, product name, chosen alternative name) per line.
  std::vector<std::vector<Json>> lines() {
    std::vector<std::vector<Json>> out;
    for (const Json& r : ok("matrix_rows")) out.push_back({r["scheme_name"], r["product_name"], r["chosen_alt_name"]});
    return out;
  }
  Json line_of(const std::string& product_id) {
    for (const Json& r : ok("matrix_rows"))
      if (r["product_id"] == product_id) return r;
    return nullptr;
  }
};

TEST_F(Matrix, OneLinePerSchemeAndLinkedLiveProductInRoomOrder) {
  const std::string bath_b = build().scheme("Bath B", std::string("Bath"));
  const std::string bath_a = build().scheme("Bath A", std::string("Bath"));
  build().sql("UPDATE schemes SET position = 9 WHERE id = ?1", bath_b);
  const std::string attic = build().scheme("Attic", std::string("attic"));
  const std::string gone_scheme = build().scheme("Gone scheme", std::string("Bath"));
  build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", gone_scheme);

  const std::string basin = build().product("Basin", std::string("Bath"), bath_a);
  build().link(bath_b, basin);
  build().link(gone_scheme, basin);
  const std::string white = build().alternative(basin, "White", 100);
  const std::string black = build().alternative(basin, "Black", 120);
  choose(build(), bath_a, basin, white);
  choose(build(), bath_b, basin, black);
  build().product("Loose", std::string("Bath"));  // in no scheme
  const std::string gone = build().product("Gone", std::string("Bath"), bath_a);
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", gone);
  build().product("Rug", std::string("attic"), attic);
  build().product("Tap", std::nullopt, scheme);

  EXPECT_EQ(lines(), (std::vector<std::vector<Json>>{{"Default", "Tap", nullptr},
                                                       {"Bath A", "Basin", "White"},
                                                       {"Bath B", "Basin", "Black"},
                                                       {"Attic", "Rug", nullptr}}));
  const Json rug = line_of(one("SELECT id FROM products WHERE name = 'Rug'"));
  EXPECT_EQ(rug, (Json{{"scheme_id", attic},
                       {"scheme_name", "Attic"},
                       {"room", "attic"},
                       {"product_id", rug["product_id"]},
                       {"ref_code", nullptr},
                       {"product_name", "Rug"},
                       {"product_room", "attic"},
                       {"status", "draft"},
                       {"category", nullptr},
                       {"chosen_alt_id", nullptr},
                       {"chosen_alt_name", nullptr},
                       {"manufacturer", nullptr},
                       {"model", nullptr},
                       {"notes", nullptr},
                       {"qty", nullptr},
                       {"unit_price", nullptr},
                       {"currency", nullptr},
                       {"line_total", nullptr},
                       {"units_to_buy", nullptr},
                       {"is_coverage_mode", false}}));
}

TEST_F(Matrix, AChosenIdWithoutARowGivesNoAlternative) {
  const std::string p = build().product("Tap", std::nullopt, scheme);
  // The link keeps an alternative id of its own, without a foreign key.
  choose(build(), scheme, p, std::string("no-such-alt"));
  const Json l = line_of(p);
  EXPECT_EQ(l["chosen_alt_id"], "no-such-alt");
  EXPECT_EQ(l["chosen_alt_name"], nullptr);
  EXPECT_EQ(l["line_total"], nullptr);
}

TEST_F(Matrix, LinesArePricedWithTheLiveProjectRates) {
  const std::string p = build().product("Tap", std::nullopt, scheme);
  const std::string alt = build().alternative(p, "Chrome", 100);
  build().sql("UPDATE alternatives SET qty = 2, currency = 'NOK', manufacturer = 'M', model = 'X1', notes = 'n' "
              "WHERE id = ?1",
              alt);
  choose(build(), scheme, p, alt);
  Json l = line_of(p);
  // No demand: price × qty with the project's markup; no units.
  EXPECT_EQ(l["line_total"], 220.0);
  EXPECT_EQ(l["units_to_buy"], nullptr);
  EXPECT_EQ(l["qty"], 2.0);
  EXPECT_EQ(l["currency"], "NOK");
  EXPECT_EQ(l["manufacturer"], "M");

  // Overrides of 0 are rates of their own: no markup. (VAT is outside the line total.)
  build().sql("UPDATE alternatives SET markup_pct_override = 0, vat_rate_pct_override = 0 WHERE id = ?1", alt);
  EXPECT_EQ(line_of(p)["line_total"], 200.0);
  build().sql("UPDATE alternatives SET markup_pct_override = NULL, vat_rate_pct_override = NULL WHERE id = ?1", alt);

  // A deleted first project row does not price the lines; the live one does.
  build().sql("UPDATE project SET deleted_at = 't', markup_pct = 0");
  build().sql("INSERT INTO project (id, name, created_at, updated_at, vat_rate_pct, markup_pct) "
              "VALUES ('live', 'Live', 't', 't', 25, 50)");
  EXPECT_EQ(line_of(p)["line_total"], 300.0);
  build().sql("UPDATE project SET deleted_at = 't' WHERE id = 'live'");
  EXPECT_EQ(err("matrix_rows"), kNoRows);
}

TEST_F(Matrix, PinsStandInForAMissingCountDemand) {
  const std::string lamp = build().product("Lamp", std::nullopt, scheme);
  const std::string tile = build().product("Tile", std::nullopt, scheme);
  set_product(build(), tile, "demand_unit", std::string("m2"));
  for (const std::string& p : {lamp, tile}) {
    choose(build(), scheme, p, build().alternative(p, "Item", 10));
    plan_pin(build(), p, version, 3);
    plan_pin(build(), p, version, 1);
    plan_pin(build(), p, version, 7, /*deleted=*/true);
  }
  // Pins of another version do not count.
  build().sql("INSERT INTO versions (id, name, ordinal, created_at, updated_at) VALUES ('v2', 'V2', 2, 't', 't')");
  plan_pin(build(), lamp, "v2", 50);

  Json l = line_of(lamp);
  EXPECT_EQ(l["units_to_buy"], 4.0);
  EXPECT_EQ(l["line_total"], 44.0);
  // Whole units worked out from the (pinned) demand.
  EXPECT_EQ(l["is_coverage_mode"], true);
  // An area unit does not count pins: the plain line.
  l = line_of(tile);
  EXPECT_EQ(l["units_to_buy"], nullptr);
  EXPECT_EQ(l["line_total"], 11.0);

  // A demand in its unit with coverage per unit bought.
  set_product(build(), tile, "demand_qty", 10.0);
  set_product(build(), tile, "waste_factor_pct", 5.0);
  build().sql("UPDATE alternatives SET coverage_per_unit = 2, coverage_unit = 'm2' WHERE product_id = ?1", tile);
  l = line_of(tile);
  EXPECT_EQ(l["units_to_buy"], 6.0);
  EXPECT_EQ(l["line_total"], 66.0);
  EXPECT_EQ(l["is_coverage_mode"], true);

  // Without an active version no pins count.
  build().sql("DELETE FROM meta WHERE key = 'active_version_id'");
  EXPECT_EQ(line_of(lamp)["units_to_buy"], nullptr);
}

}  // namespace
}  // namespace mosk::testing
