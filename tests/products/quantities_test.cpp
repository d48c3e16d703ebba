// Units, conversion, cents, effective demand, roll waste and the line
// computation: pure arithmetic, checked against the figures the algorithm
// itself gives (values "not rounded again" keep their floating-point noise).
#include <gtest/gtest.h>

#include <cmath>

#include "products/quantities.h"

namespace mosk::quantities {
namespace {

// Checks the quantity functions from the smallest up: unit groups, conversion, rounding, demand
// and roll waste first, then compute_line, which turns a demand into units to buy and prices. None
// of it needs a project or a database. EXPECT_EQ on doubles is exact, so many expected values are
// written as the arithmetic that yields them, and changing the order of operations in the
// functions can break a test. EXPECT_NEAR appears beside some of them to show the plain figure. An
// empty optional means there is no result, which is not the same as zero.
TEST(Quantities, UnitGroupsAreExactTokens) {
  EXPECT_EQ(unit_dimension("m2"), UnitGroup::Area);
  EXPECT_EQ(unit_dimension("board_ft"), UnitGroup::VolumeBulk);
  EXPECT_EQ(unit_dimension("L"), UnitGroup::VolumeLiquid);
  EXPECT_EQ(unit_dimension("oz_wt"), UnitGroup::Weight);
  EXPECT_EQ(unit_dimension("pallet"), UnitGroup::Count);
  EXPECT_EQ(unit_dimension("mm"), UnitGroup::Linear);
  // Case and spaces count: "L" is a unit but "l" is not, and nothing is trimmed before the lookup.
  for (const char* unknown : {"M2", " m2", "l", "", "Each", "m2 "}) EXPECT_EQ(unit_dimension(unknown), std::nullopt) << unknown;
  EXPECT_EQ(dimension_name(UnitGroup::VolumeLiquid), "VolumeLiquid");
}

TEST(Quantities, ConversionWithinOneGroupOnly) {
  EXPECT_EQ(convert_unit(10, "ft2", "m2"), 10 * 0.092903 / 1.0);
  // The noise in the last digit is expected: conversion does not clean its result.
  EXPECT_EQ(convert_unit(1, "ft", "in"), 12.000000000000002);
  EXPECT_EQ(convert_unit(5, "each", "each"), 5);
  // Identical tokens give the value back even when the unit is unknown; two different tokens
  // convert only if both are known and related by a factor.
  EXPECT_EQ(convert_unit(5, "weird", "weird"), 5);
  EXPECT_EQ(convert_unit(2, "gal", "L"), 2 * 3.78541);
  for (auto [from, to] : {std::pair{"each", "pair"}, {"m", "m2"}, {"kg", "L"}, {"M2", "m2"}, {"m2", "M2"}, {"l", "L"}})
    EXPECT_EQ(convert_unit(1, from, to), std::nullopt) << from << " -> " << to;
}

TEST(Quantities, CleanUpAndCents) {
  // The sum is really 0.30000000000000004, and the clean-up must give exactly the double written
  // 0.3.
  EXPECT_EQ(clean_float(0.1 + 0.2), 0.3);
  struct Case {
    // The results fit scaling by 100 and then rounding halves away from zero. 1.005 times 100
    // falls just below 100.5 and gives 1.0, while 2.675 times 100 comes out as 267.5 and gives
    // 2.68. For the same reason -0.005 becomes -0.01, not 0.
    double in, out;
  } cases[] = {{1.005, 1.0}, {2.675, 2.68}, {-0.005, -0.01}, {100.005, 100.01}, {-2.675, -2.68}, {0.125, 0.13}};
  for (const Case& c : cases) EXPECT_EQ(round_money(c.in), c.out) << c.in;
  // NaN passes through, and it needs isnan because it never equals itself.
  EXPECT_TRUE(std::isnan(round_money(NAN)));
}

// A stated quantity wins over the pins. When it is missing or zero, the pin count stands in, but
// only where the unit is missing or counts pieces.
TEST(Quantities, EffectiveDemandFallsBackToPins) {
  auto d = effective_demand(4.5, "m2", 3);
  EXPECT_EQ(d.qty, 4.5);
  EXPECT_EQ(d.unit, "m2");
  EXPECT_FALSE(d.is_pin_derived);

  d = effective_demand(std::nullopt, std::nullopt, 3);
  EXPECT_EQ(d.qty, 3);
  EXPECT_EQ(d.unit, "each");
  EXPECT_TRUE(d.is_pin_derived);

  // Zero counts as not stated, so the two pins are used, and the given unit is kept instead of
  // being replaced by "each".
  d = effective_demand(0, "box", 2);
  EXPECT_EQ(d.qty, 2);
  EXPECT_EQ(d.unit, "box");
  EXPECT_TRUE(d.is_pin_derived);

  d = effective_demand(std::nullopt, "m2", 3);  // another group never takes the pins
  EXPECT_EQ(d.qty, std::nullopt);
  EXPECT_EQ(d.unit, "m2");
  EXPECT_FALSE(d.is_pin_derived);

  // A negative quantity comes back as given; it is neither raised to zero nor dropped.
  d = effective_demand(-1, std::nullopt, 0);
  EXPECT_EQ(d.qty, -1);
  EXPECT_FALSE(d.is_pin_derived);
}

TEST(Quantities, RollWaste) {
  auto w = roll_waste_pct(std::nullopt, 7, 640, "straight", 10000, 2400, std::nullopt);
  EXPECT_TRUE(w.is_pattern_derived);
  // Waste compares the roll with the wall height it covers: three strips of 2400 use 7200 of
  // 10000, which leaves 38.89 percent.
  EXPECT_EQ(w.waste_pct, (10000.0 / (2400.0 * 3) - 1) * 100);
  EXPECT_NEAR(w.waste_pct, 38.8889, 1e-4);

  w = roll_waste_pct(std::nullopt, 7, 640, "drop", 10000, 2400, std::nullopt);
  // The drop match gets only two strips from the same roll: 10000 / 4800 - 1 is 108.33 percent.
  EXPECT_NEAR(w.waste_pct, 108.3333, 1e-4);

  // Without a ceiling height only whole repeats count: 15 repeats of 640 make 9600, so 10000 /
  // 9600 - 1 is 4.17 percent.
  w = roll_waste_pct(std::nullopt, 7, 640, "straight", 10000, std::nullopt, std::nullopt);
  EXPECT_NEAR(w.waste_pct, 4.16667, 1e-4);

  // A strip longer than the roll falls back to whole repeats per roll.
  w = roll_waste_pct(std::nullopt, 7, 640, "straight", 3000, 2400, 100);
  // Four whole repeats cover 2560 of the 3000, about 17.19 percent, and the result still counts as
  // derived from the pattern.
  EXPECT_EQ(w.waste_pct, (3000.0 / (4 * 640.0) - 1) * 100);
  EXPECT_TRUE(w.is_pattern_derived);

  // A stated waste overrides the pattern, even when every figure for the pattern is there.
  w = roll_waste_pct(12.5, 7, 640, "drop", 10000, 2400, 0);
  EXPECT_EQ(w.waste_pct, 12.5);
  EXPECT_FALSE(w.is_pattern_derived);
  // A zero repeat, a missing roll length and a missing repeat each leave nothing to calculate
  // with, so the default of 7 is returned.
  for (auto [repeat, roll] : {std::pair<std::optional<double>, std::optional<double>>{0, 10000},
                              {640, std::nullopt}, {std::nullopt, 10000}}) {
    w = roll_waste_pct(std::nullopt, 7, repeat, "straight", roll, 2400, std::nullopt);
    EXPECT_EQ(w.waste_pct, 7);
    EXPECT_FALSE(w.is_pattern_derived);
  }
}

TEST(Quantities, WorkedExample) {
  QuantityLine l = compute_line({.demand_qty = 12, .demand_unit = "m2", .waste_pct = 10, .coverage = 1.44,
                                 .coverage_unit = "m2", .unit_price = 39.90, .markup_pct = 15, .vat_pct = 25});
  // 12 m2 plus 10 percent waste is 13.2, and 13.2 / 1.44 is 9.17, rounded up to 10 packs.
  EXPECT_EQ(l.units_to_buy, 10);
  // 10 packs at 39.90 make 399, and 15 percent markup brings that to 458.85. The tax of 114.7125
  // is then rounded to 114.71.
  EXPECT_EQ(l.line_total, 458.85);
  EXPECT_EQ(l.vat_amount, 114.71);
  // Not rounded again: the sums carry their own floating-point results.
  EXPECT_EQ(l.gross, 458.85 + 114.71);
  EXPECT_EQ(*l.gross, 573.5600000000001);
  EXPECT_EQ(l.markup_amount, 458.85 - 399.0);
  EXPECT_NEAR(*l.markup_amount, 59.85, 1e-9);
  // The rate divides by the 12 demanded, not by the 13.2 with waste or the 14.4 actually bought.
  EXPECT_EQ(l.effective_rate, 458.85 / 12);
  EXPECT_NEAR(*l.effective_rate, 38.2375, 1e-12);
  EXPECT_EQ(l.effective_rate_unit, "/m2");
  EXPECT_TRUE(l.is_coverage_mode);
  EXPECT_FALSE(l.coverage_converted);
  EXPECT_FALSE(l.shortfall_warning);
  EXPECT_FALSE(l.unit_mismatch);
}

// Each row runs compute_line once and leaves out the unit price, so only units and flags vary.
// Inputs a row does not name keep their defaults.
TEST(Quantities, LineCases) {
  struct Case {
    const char* what;
    LineInputs in;
    // Packs and pieces are rounded up: 7 pieces with 10 percent waste are 7.7, so 8 pieces or 2
    // packs of 4. A measured demand without usable coverage is not rounded, so 12.5 L becomes
    // 13.75. The ratio 2.1 / 0.7 must be cleaned before rounding, or a value a hair above 3 would
    // buy 4.
    std::optional<double> units;
    // Empty where nothing is computed, and also where a count demand is bought piece by piece.
    std::optional<std::string> rate_unit;
    // A mismatch needs a real demand whose unit does not convert; zero demand or a missing unit
    // only switches the calculation off. An override of 8 packs covers 11.52 of the 13.2 needed
    // and sets the shortfall, while 12 packs cover 17.28.
    bool coverage_mode, converted, shortfall, mismatch;
  } cases[] = {
      {"clean-up before rounding up", {.demand_qty = 2.1, .demand_unit = "m2", .coverage = 0.7, .coverage_unit = "m2"},
       3, "/m2", true, false, false, false},
      {"1.8 / 0.12", {.demand_qty = 1.8, .demand_unit = "m2", .coverage = 0.12, .coverage_unit = "m2"},
       15, "/m2", true, false, false, false},
      {"coverage converted", {.demand_qty = 0.929, .demand_unit = "m2", .coverage = 1, .coverage_unit = "ft2"},
       10, "/m2", true, true, false, false},
      {"count, no coverage", {.demand_qty = 7, .demand_unit = "each", .waste_pct = 10},
       8, std::nullopt, true, false, false, false},
      // A count demand whose coverage is missing is bought in whole pieces
      // even when the coverage unit is the demand unit.
      {"count, coverage unit same, no coverage", {.demand_qty = 7, .demand_unit = "each", .waste_pct = 10,
                                                  .coverage_unit = "each"},
       8, std::nullopt, true, false, false, false},
      {"count, coverage 0 in the same unit", {.demand_qty = 7, .demand_unit = "each", .waste_pct = 10,
                                              .coverage = 0, .coverage_unit = "each"},
       8, std::nullopt, true, false, false, false},
      {"count, coverage in another unit", {.demand_qty = 7, .demand_unit = "each", .waste_pct = 10, .coverage = 4,
                                           .coverage_unit = "pair"},
       8, std::nullopt, true, false, false, false},
      {"count packs", {.demand_qty = 7, .demand_unit = "each", .waste_pct = 10, .coverage = 4, .coverage_unit = "each"},
       2, "/each", true, false, false, false},
      {"per demand unit", {.demand_qty = 12.5, .demand_unit = "L", .waste_pct = 10},
       13.75, "/L", true, false, false, false},
      {"coverage without unit", {.demand_qty = 12.5, .demand_unit = "L", .coverage = 2, .coverage_unit = ""},
       12.5, "/L", true, false, false, false},
      {"unknown demand unit", {.demand_qty = 3, .demand_unit = "M2", .coverage = 1, .coverage_unit = "m2"},
       std::nullopt, std::nullopt, false, false, false, true},
      {"no demand", {.demand_qty = 0, .demand_unit = "m2", .coverage = 1, .coverage_unit = "m2"},
       std::nullopt, std::nullopt, false, false, false, false},
      {"no demand unit", {.demand_qty = 3, .coverage = 1, .coverage_unit = "m2"},
       std::nullopt, std::nullopt, false, false, false, false},
      {"override below need", {.demand_qty = 12, .demand_unit = "m2", .waste_pct = 10, .coverage = 1.44,
                               .coverage_unit = "m2", .units_override = 8},
       8, "/m2", true, false, true, false},
      {"override above need", {.demand_qty = 12, .demand_unit = "m2", .waste_pct = 10, .coverage = 1.44,
                               .coverage_unit = "m2", .units_override = 12},
       12, "/m2", true, false, false, false},
  };
  for (const Case& c : cases) {
    // Adds the row's label to a failure message, since all rows share the same checks.
    SCOPED_TRACE(c.what);
    QuantityLine l = compute_line(c.in);
    EXPECT_EQ(l.units_to_buy, c.units);
    EXPECT_EQ(l.effective_rate_unit, c.rate_unit);
    EXPECT_EQ(l.is_coverage_mode, c.coverage_mode);
    EXPECT_EQ(l.coverage_converted, c.converted);
    EXPECT_EQ(l.shortfall_warning, c.shortfall);
    EXPECT_EQ(l.unit_mismatch, c.mismatch);
    // Without a unit price every price field is absent, units or not.
    EXPECT_EQ(l.line_total, std::nullopt);
    EXPECT_EQ(l.gross, std::nullopt);
    EXPECT_EQ(l.effective_rate, std::nullopt);
  }
}

TEST(Quantities, PricesFollowTheUnitsOrTheQuantity) {
  // No demand: the price on the quantity multiplier.
  QuantityLine l = compute_line({.demand_qty = 0, .unit_price = 10, .qty = 3, .markup_pct = 0, .vat_pct = 25});
  EXPECT_EQ(l.line_total, 30);
  EXPECT_EQ(l.vat_amount, 7.5);
  EXPECT_EQ(l.gross, 37.5);
  // A markup of 0 percent gives an amount of 0, not an absent one.
  EXPECT_EQ(l.markup_amount, 0);
  EXPECT_EQ(l.effective_rate, std::nullopt);

  // A mismatch prices like the simple line.
  l = compute_line({.demand_qty = 3, .demand_unit = "kg", .coverage = 1, .coverage_unit = "m2", .unit_price = 10,
                    .qty = 2});
  EXPECT_TRUE(l.unit_mismatch);
  // Weight cannot be converted to area, so the price falls back to the plain quantity: 10 times 2.
  EXPECT_EQ(l.line_total, 20);

  // The count case prices the chosen units and gives no rate.
  l = compute_line({.demand_qty = 7, .demand_unit = "each", .waste_pct = 10, .unit_price = 2, .qty = 100});
  // The 8 pieces are priced at 2 each; the quantity of 100 is ignored once units are known.
  EXPECT_EQ(l.line_total, 16);
  EXPECT_EQ(l.effective_rate, std::nullopt);

  // The override is priced, whatever it is.
  l = compute_line({.demand_qty = 12.5, .demand_unit = "L", .unit_price = 4, .units_override = 0});
  // Zero is a real override, distinct from none: it replaces the 12.5 needed, prices to 0 and
  // gives a rate of 0 instead of an empty one.
  EXPECT_EQ(l.units_to_buy, 0);
  EXPECT_EQ(l.line_total, 0);
  EXPECT_TRUE(l.shortfall_warning);
  EXPECT_EQ(l.effective_rate, 0);

  // Without a unit price the totals stay empty, although a quantity and both percentages are
  // given.
  PriceTotals none = price_totals(std::nullopt, 5, 10, 25);
  EXPECT_EQ(none.line_total, std::nullopt);
  EXPECT_EQ(none.markup_amount, std::nullopt);
}

}  // namespace
}  // namespace mosk::quantities
