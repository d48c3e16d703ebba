/*
 * Turns a demand, a coverage and a unit price into units to buy and money. compute_line picks a
 * path by which inputs are usable; where units can be worked out, choose_units must run before
 * apply_prices, because the chosen units are the price multiplier. Without them, simple_line
 * prices the plain qty. Unit conversion goes through each group's base unit, and floating-point
 * noise is removed before rounding up or down, so that it cannot add or lose a whole piece.
 */
#include "products/quantities.h"

#include <cmath>

#include "records/money.h"
#include "util/number_text.h"

namespace mosk::quantities {

namespace {

// Factors compare only within one group. Litres and cubic metres are separate bases, so a liquid
// volume does not convert into a bulk one.
struct UnitRow {
  std::string_view unit;
  UnitGroup group;
  double factor;  // to the group's base unit; unused for Count
};

// Exactly these decimal constants: a roofing square is 9.2903 m², a US
// gallon 3.78541 L, a short ton 907.185 kg.
constexpr UnitRow kUnits[] = {
    {"m2", UnitGroup::Area, 1},
    {"sq", UnitGroup::Area, 9.2903},
    {"ft2", UnitGroup::Area, 0.092903},
    {"in2", UnitGroup::Area, 6.4516e-4},
    {"yd2", UnitGroup::Area, 0.836127},
    {"cm2", UnitGroup::Area, 1e-4},
    {"mm2", UnitGroup::Area, 1e-6},
    {"m", UnitGroup::Linear, 1},
    {"in", UnitGroup::Linear, 0.0254},
    {"ft", UnitGroup::Linear, 0.3048},
    {"yd", UnitGroup::Linear, 0.9144},
    {"cm", UnitGroup::Linear, 0.01},
    {"mm", UnitGroup::Linear, 0.001},
    {"L", UnitGroup::VolumeLiquid, 1},
    {"mL", UnitGroup::VolumeLiquid, 0.001},
    {"pt", UnitGroup::VolumeLiquid, 0.473176},
    {"qt", UnitGroup::VolumeLiquid, 0.946353},
    {"gal", UnitGroup::VolumeLiquid, 3.78541},
    {"gal_uk", UnitGroup::VolumeLiquid, 4.54609},
    {"fl_oz", UnitGroup::VolumeLiquid, 0.0295735},
    {"m3", UnitGroup::VolumeBulk, 1},
    {"in3", UnitGroup::VolumeBulk, 1.63871e-5},
    {"ft3", UnitGroup::VolumeBulk, 0.0283168},
    {"yd3", UnitGroup::VolumeBulk, 0.764555},
    {"cm3", UnitGroup::VolumeBulk, 1e-6},
    {"mm3", UnitGroup::VolumeBulk, 1e-9},
    {"board_ft", UnitGroup::VolumeBulk, 0.00235974},
    {"g", UnitGroup::Weight, 0.001},
    {"kg", UnitGroup::Weight, 1},
    {"lb", UnitGroup::Weight, 0.453592},
    {"ton", UnitGroup::Weight, 907.185},
    {"tonne", UnitGroup::Weight, 1000},
    {"oz_wt", UnitGroup::Weight, 0.0283495},
    {"each", UnitGroup::Count, 0},
    {"pair", UnitGroup::Count, 0},
    {"roll", UnitGroup::Count, 0},
    {"pack", UnitGroup::Count, 0},
    {"set", UnitGroup::Count, 0},
    {"box", UnitGroup::Count, 0},
    {"bag", UnitGroup::Count, 0},
    {"sheet", UnitGroup::Count, 0},
    {"pallet", UnitGroup::Count, 0},
};

const UnitRow* find_unit(std::string_view unit) {
  for (const UnitRow& row : kUnits)
    if (row.unit == unit) return &row;
  return nullptr;
}

bool is_count(const std::optional<std::string>& unit) {
  return unit && unit_dimension(*unit) == UnitGroup::Count;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Units chosen for a line: the override when there is one.
void choose_units(QuantityLine& line, double computed, const LineInputs& in) {
  double chosen = in.units_override ? static_cast<double>(*in.units_override) : computed;
  line.units_to_buy = chosen;
  // A computed 7.2 with an override of 7 warns, with 8 it does not. Without an override both
  // values are equal and the flag stays false.
  line.shortfall_warning = computed > chosen;
  line.is_coverage_mode = true;
}

// with_rate needs demand_qty and demand_unit to be set, since both are dereferenced unchecked;
// compute_line's first test ensures it.
void apply_prices(QuantityLine& line, const LineInputs& in, double multiplier, bool with_rate) {
  PriceTotals t = price_totals(in.unit_price, multiplier, in.markup_pct, in.vat_pct);
  line.line_total = t.line_total;
  line.vat_amount = t.vat_amount;
  line.gross = t.gross;
  line.markup_amount = t.markup_amount;
  if (!with_rate) return;
  // The divisor is the demand without waste, so waste raises the rate: 11 units at 10 each for a
  // demand of 10 give 110 / 10 = 11 per unit of demand.
  if (t.line_total) line.effective_rate = *t.line_total / *in.demand_qty;
  line.effective_rate_unit = "/" + *in.demand_unit;
}

QuantityLine simple_line(const LineInputs& in) {
  QuantityLine line;
  apply_prices(line, in, in.qty, false);
  return line;
}

}  // namespace

std::optional<UnitGroup> unit_dimension(std::string_view unit) {
  const UnitRow* row = find_unit(unit);
  if (row == nullptr) return std::nullopt;
  return row->group;
}

std::string_view dimension_name(UnitGroup group) {
  switch (group) {
    case UnitGroup::Area: return "Area";
    case UnitGroup::Linear: return "Linear";
    case UnitGroup::VolumeLiquid: return "VolumeLiquid";
    case UnitGroup::VolumeBulk: return "VolumeBulk";
    case UnitGroup::Weight: return "Weight";
    case UnitGroup::Count: return "Count";
  }
  return "";
}

std::optional<double> convert_unit(double value, std::string_view from, std::string_view to) {
  if (from == to) return value;
  const UnitRow* source = find_unit(from);
  const UnitRow* target = find_unit(to);
  // Count rows have factor 0, so letting "pack" to "box" through would compute 0 / 0.
  if (source == nullptr || target == nullptr || source->group == UnitGroup::Count || source->group != target->group)
    return std::nullopt;
  // Into the base unit, then out of it: 2 yd is 2 × 0.9144 = 1.8288 m, and divided by 0.3048 that
  // is about 6 ft.
  return value * source->factor / target->factor;
}

double clean_float(double x) { return clean_float_14(x); }

double round_money(double x) { return records::round_cents(x); }

PriceTotals price_totals(std::optional<double> unit_price, double multiplier, double markup_pct, double vat_pct) {
  if (!unit_price) return {};
  const double amount = *unit_price * multiplier;
  PriceTotals t;
  // Price 10, multiplier 3, markup 10 and VAT 20 give a total of 33, VAT of 6.60, gross of 39.60
  // and markup of 3. VAT is taken from the rounded total, so it agrees with the amount shown on
  // the line.
  t.line_total = round_money((markup_pct / 100 + 1) * amount);
  t.vat_amount = round_money(vat_pct / 100 * *t.line_total);
  t.gross = *t.line_total + *t.vat_amount;
  t.markup_amount = *t.line_total - round_money(amount);
  return t;
}

EffectiveDemand effective_demand(std::optional<double> demand_qty, const std::optional<std::string>& demand_unit,
                                 int64_t pin_count) {
  if (demand_qty && *demand_qty > 0) return {demand_qty, demand_unit, false};
  if (pin_count > 0 && !present(demand_unit)) return {static_cast<double>(pin_count), "each", true};
  // Four pins with unit "box" become 4 "box", and with no unit 4 "each". With "m2" they are
  // ignored, because a number of pieces says nothing about an area.
  if (pin_count > 0 && is_count(demand_unit)) return {static_cast<double>(pin_count), demand_unit, true};
  return {demand_qty, demand_unit, false};
}

RollWaste roll_waste_pct(std::optional<double> waste_override, double fallback_waste,
                         std::optional<double> pattern_repeat_mm, const std::optional<std::string>& match_type,
                         std::optional<double> roll_length_mm, std::optional<double> ceiling_height_mm,
                         std::optional<double> trim_mm) {
  if (waste_override) return {*waste_override, false};
  if (!pattern_repeat_mm || !roll_length_mm || *pattern_repeat_mm <= 0 || *roll_length_mm <= 0)
    return {fallback_waste, false};
  const double roll = *roll_length_mm;
  // An absent match_type compares unequal to "drop" and so takes the single repeat.
  const double repeat = match_type == "drop" ? 2 * *pattern_repeat_mm : *pattern_repeat_mm;
  if (ceiling_height_mm && *ceiling_height_mm > 0) {
    const double ceiling = *ceiling_height_mm;
    // Roll 10050, ceiling 2500, repeat 640 and trim 50 give a strip of 3190 and 3 strips. Waste is
    // measured against bare ceiling height, 10050 / 7500 - 1 = 34%, so repeat and trim count as
    // waste.
    const double strip = ceiling + repeat + trim_mm.value_or(50);
    const double strips = std::floor(clean_float(roll / strip));
    // A roll too short for one full strip falls through to the repeat calculation, which also
    // avoids dividing by zero strips.
    if (strips >= 1) return {(roll / (ceiling * strips) - 1) * 100, true};
  }
  // Roll 10000 with repeat 640 holds 15 whole repeats, 9600 usable, so about 4.17% waste. A repeat
  // longer than the roll leaves 0 usable and ends at the fallback.
  const double usable = std::floor(clean_float(roll / repeat)) * repeat;
  if (usable > 0) return {(roll / usable - 1) * 100, true};
  return {fallback_waste, false};
}

QuantityLine compute_line(const LineInputs& in) {
  // Written as !(x > 0) so that a NaN demand also takes the simple path.
  if (!in.demand_qty || !(*in.demand_qty > 0) || !present(in.demand_unit)) return simple_line(in);
  const double gross_demand = (in.waste_pct / 100 + 1) * *in.demand_qty;
  const bool coverage_usable = in.coverage && *in.coverage > 0;
  const bool same_unit = in.coverage_unit && *in.coverage_unit == *in.demand_unit;

  QuantityLine line;
  // A count demand is bought in whole pieces unless a coverage in that very
  // unit says how many pieces one unit bought holds.
  if (is_count(in.demand_unit) && (!coverage_usable || !same_unit)) {
    choose_units(line, std::ceil(clean_float(gross_demand)), in);
    apply_prices(line, in, *line.units_to_buy, false);
    return line;
  }
  if (!coverage_usable || !present(in.coverage_unit)) {
    // The units are not rounded up here: 20.5 m2 without waste stays 20.5, and the unit price then
    // applies per demand unit.
    choose_units(line, clean_float(gross_demand), in);
    apply_prices(line, in, *line.units_to_buy, true);
    return line;
  }
  double coverage = *in.coverage;
  if (!same_unit) {
    auto converted = convert_unit(coverage, *in.coverage_unit, *in.demand_unit);
    if (!converted) {
      // Starts from a fresh line, so no units or rate appear beside the mismatch flag; the price
      // still applies to qty. Demand in "m2" with coverage in "box" ends here.
      QuantityLine mismatch = simple_line(in);
      mismatch.unit_mismatch = true;
      return mismatch;
    }
    // Coverage of 10 ft2 becomes 0.92903 m2. A demand of 20 m2 with 10% waste is 22, and 22 /
    // 0.92903 is about 23.68, so 24 units are bought.
    coverage = *converted;
    line.coverage_converted = true;
  }
  // A quotient of 3.0000000000000004 must be cleaned to 3 first, or ceil would buy a fourth unit.
  choose_units(line, std::ceil(clean_float(gross_demand / coverage)), in);
  apply_prices(line, in, *line.units_to_buy, true);
  return line;
}

}  // namespace mosk::quantities
