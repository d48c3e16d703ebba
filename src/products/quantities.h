#pragma once
// The arithmetic of quantities and prices that every product view shares:
// unit texts and their groups, conversion within a group, the clean-up of
// floating-point noise, cents, the effective demand of a product, the waste
// of roll goods, and the line that turns a demand into units to buy and a
// priced line. Pure functions: no state, no database, nothing throws; an
// impossible result is an absent value.
//
// One product line: effective_demand, then roll_waste_pct, then compute_line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mosk::quantities {

// The group of a unit text. Unit texts compare byte for byte: "M2", " m2" and
// "l" belong to no group.
enum class UnitGroup { Area, Linear, VolumeLiquid, VolumeBulk, Weight, Count };

std::optional<UnitGroup> unit_dimension(std::string_view unit);
// "Area", "Linear", "VolumeLiquid", "VolumeBulk", "Weight", "Count".
std::string_view dimension_name(UnitGroup group);

// value in `to`: unchanged for byte-identical texts (whatever they are);
// otherwise both units must be of one group other than Count, and the result
// is value × factor(from) ÷ factor(to), not cleaned. Absent in every other case.
std::optional<double> convert_unit(double value, std::string_view from, std::string_view to);

// The value written with 14 decimals and read back (0.1 + 0.2 becomes 0.3);
// applied right before every rounding up, down or to cents.
double clean_float(double x);
// Cents, halves away from zero, after the clean-up: 2.675 → 2.68, 1.005 → 1.0
// (1.005 × 100 is 100.49999999999999), −0.005 → −0.01.
double round_money(double x);

// The four price fields of a line: all present with a unit price, all absent
// without one.
struct PriceTotals {
  std::optional<double> line_total;     // cents((1 + markup/100) × price × multiplier)
  std::optional<double> vat_amount;     // cents(VAT/100 × line_total)
  std::optional<double> gross;          // line_total + vat_amount, not rounded again
  std::optional<double> markup_amount;  // line_total − cents(price × multiplier), not rounded again
};
PriceTotals price_totals(std::optional<double> unit_price, double multiplier, double markup_pct, double vat_pct);

struct EffectiveDemand {
  std::optional<double> qty;
  std::optional<std::string> unit;
  bool is_pin_derived = false;
};
// The typed demand when it is above 0; else the plan-pin count in "each" (no
// unit) or in the product's count unit; else the demand as given.
EffectiveDemand effective_demand(std::optional<double> demand_qty, const std::optional<std::string>& demand_unit,
                                 int64_t pin_count);

struct RollWaste {
  double waste_pct = 0;
  bool is_pattern_derived = false;
};
// The waste of a roll good (lengths in mm): the override when given;
// otherwise, with a usable repeat and roll length, the waste of whole strips
// per roll (with a ceiling height) or of whole repeats per roll; else the
// fallback. A "drop" match doubles the repeat; a missing trim counts as 50.
RollWaste roll_waste_pct(std::optional<double> waste_override, double fallback_waste,
                         std::optional<double> pattern_repeat_mm, const std::optional<std::string>& match_type,
                         std::optional<double> roll_length_mm, std::optional<double> ceiling_height_mm,
                         std::optional<double> trim_mm);

// Every member has a default, so callers name only what they have:
// compute_line({.demand_qty = d, .demand_unit = u, .unit_price = p}).
struct LineInputs {
  std::optional<double> demand_qty = {};
  std::optional<std::string> demand_unit = {};
  double waste_pct = 0;
  std::optional<double> coverage = {};  // per unit bought
  std::optional<std::string> coverage_unit = {};
  std::optional<double> unit_price = {};
  double qty = 1;  // the multiplier of a line without demand
  std::optional<int64_t> units_override = {};
  double markup_pct = 0;
  double vat_pct = 0;
};

struct QuantityLine {
  std::optional<double> units_to_buy;
  std::optional<double> line_total;
  std::optional<double> effective_rate;  // line_total ÷ demand, not rounded
  std::optional<double> vat_amount;
  std::optional<double> gross;
  std::optional<double> markup_amount;
  std::optional<std::string> effective_rate_unit;  // "/" + demand unit
  bool is_coverage_mode = false;                   // units came from a demand
  bool coverage_converted = false;
  bool shortfall_warning = false;  // an override below the computed need
  bool unit_mismatch = false;      // the coverage unit does not convert into the demand unit
};

// The line of a product's chosen item, tried in order:
//  - no demand above 0 or no demand unit: the price on qty, no units;
//  - a count demand unit whose coverage is unusable (absent or ≤ 0) or in
//    another unit: whole units, ceil(demand with waste), no rate;
//  - an unusable coverage or no coverage unit: the demand with waste itself;
//  - otherwise whole units of coverage, the coverage converted into the
//    demand unit when its unit differs (no conversion: the first case with
//    unit_mismatch).
// An override replaces the computed units whatever its value.
QuantityLine compute_line(const LineInputs& in);

}  // namespace mosk::quantities
