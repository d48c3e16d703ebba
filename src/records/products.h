/*
 * Shapes the data that the product list, the scheme matrix and the versions presenter show, as
 * plain structs with no behaviour beyond comparison. Each struct has a json_record overload that
 * pairs its members with JSON keys, and the macro list at the end names the structs whose JSON
 * code is compiled once. Larger records hold smaller ones by value: measure rows sit inside
 * ProductMeasureRows, and a version sits inside a RoundsCheckMember inside a RoundsCheckFinding.
 * Two key styles live side by side: product and matrix records use snake_case, the presentation
 * records camelCase, so copy the style of the neighbouring record when adding a field.
 */
#pragma once
// Records of products: the product itself as every product command returns
// it, its measure rows, the category counts, the per-product summary behind
// the product list, the rows of the scheme/product matrix, the status counts
// of the project home, and the versions presenter's sets, subjects, groups
// and presentation versions with the findings of the rounds check (camelCase
// keys). Written only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// One product: the columns of its `products` row that the interface sees,
// in table order, snake_case keys, absent values as null.
struct Product {
  std::string id;
  std::optional<std::string> ref_code;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> room;
  // A double, so a product can be moved between neighbours at 1 and 2 by giving it 1.5, with no
  // other row changed.
  double position = 0;
  std::string status;
  std::optional<std::string> image_hash;
  std::string created_at;
  std::string updated_at;
  // None means no demand was given, which is different from a demand of 0; test the optional
  // before calculating with it.
  std::optional<double> demand_qty;
  std::optional<std::string> demand_unit;
  double waste_factor_pct = 0;
  std::optional<double> target_width;
  std::optional<double> target_height;
  std::string target_dim_unit;
  std::optional<std::string> ai_summary;
  bool summary_edited = false;
  std::optional<std::string> installation_pattern;
  bool goal_enabled = false;
  std::optional<double> budget_goal_amount;
  std::optional<std::string> budget_goal_basis;
  // Starts true, unlike the other flags here, so a goal counts as including VAT until it is set
  // otherwise.
  bool budget_goal_incl_vat = true;
  std::optional<std::string> requirement_note;
  std::string quantity_mode;
  bool or_equivalent = false;
  // The suffixes carry the units: the height and the trim are in millimetres, the deduction limit
  // in square metres. Convert before comparing a row's area with the limit: 2000 mm by 1500 mm is
  // 3,000,000 square millimetres, or 3 m2.
  std::optional<double> ceiling_height_mm;
  std::optional<double> wallpaper_trim_mm;
  std::optional<double> deduction_limit_m2;
  // Compares each member, doubles exactly, so two products that differ only in updated_at are
  // unequal.
  bool operator==(const Product&) const = default;
};
inline auto json_record(json::Tag<Product>) {
  using R = Product;
  using json::field;
  // A member left out of this list still compiles and still takes part in ==, but its key is
  // missing from the JSON. Add new columns both here and in the struct, at the same place, to keep
  // the table order.
  return json::record<R>(
      "Product", field("id", &R::id), field("ref_code", &R::ref_code), field("name", &R::name),
      field("category", &R::category), field("room", &R::room), field("position", &R::position),
      field("status", &R::status), field("image_hash", &R::image_hash), field("created_at", &R::created_at),
      field("updated_at", &R::updated_at), field("demand_qty", &R::demand_qty), field("demand_unit", &R::demand_unit),
      field("waste_factor_pct", &R::waste_factor_pct), field("target_width", &R::target_width),
      field("target_height", &R::target_height), field("target_dim_unit", &R::target_dim_unit),
      field("ai_summary", &R::ai_summary), field("summary_edited", &R::summary_edited),
      field("installation_pattern", &R::installation_pattern), field("goal_enabled", &R::goal_enabled),
      field("budget_goal_amount", &R::budget_goal_amount), field("budget_goal_basis", &R::budget_goal_basis),
      field("budget_goal_incl_vat", &R::budget_goal_incl_vat), field("requirement_note", &R::requirement_note),
      field("quantity_mode", &R::quantity_mode), field("or_equivalent", &R::or_equivalent),
      field("ceiling_height_mm", &R::ceiling_height_mm), field("wallpaper_trim_mm", &R::wallpaper_trim_mm),
      field("deduction_limit_m2", &R::deduction_limit_m2));
}

// One line of a product's measurement: a wall added, an opening deducted.
struct MeasureRow {
  std::string id;
  std::string product_id;
  double position = 0;
  std::string label;
  // Starts at 1, so a row adds unless it is marked as a deduction. The integer type itself does
  // not limit the value to 1 and -1.
  int64_t sign = 1;
  std::optional<double> length_mm;
  std::optional<double> height_mm;
  // Optional next to an optional length and height, so a row can carry a value entered directly in
  // place of two dimensions. The struct does not forbid having both.
  std::optional<double> typed_value;
  // Starts at 1 so that a new row counts once; 0 would cancel it in a product of its factors.
  double count = 1;
  bool operator==(const MeasureRow&) const = default;
};
inline auto json_record(json::Tag<MeasureRow>) {
  using R = MeasureRow;
  using json::field;
  return json::record<R>("MeasureRow", field("id", &R::id), field("product_id", &R::product_id),
                         field("position", &R::position), field("label", &R::label), field("sign", &R::sign),
                         field("length_mm", &R::length_mm), field("height_mm", &R::height_mm),
                         field("typed_value", &R::typed_value), field("count", &R::count));
}

// A product measured in rows, with the settings its total depends on.
struct ProductMeasureRows {
  // Each row repeats this id in its own product_id, and nothing here compares the two, so the code
  // that fills the record has to keep them equal.
  std::string product_id;
  std::optional<double> demand_qty;
  std::optional<std::string> demand_unit;
  // The same setting as in Product, carried along so that a total can be worked out from this
  // record without fetching the product.
  std::optional<double> deduction_limit_m2;
  // Written as an array in the order of the vector. The rows' position values are not used for
  // sorting here, so the vector has to be in order already.
  std::vector<MeasureRow> rows;
  bool operator==(const ProductMeasureRows&) const = default;
};
inline auto json_record(json::Tag<ProductMeasureRows>) {
  using R = ProductMeasureRows;
  using json::field;
  return json::record<R>("ProductMeasureRows", field("product_id", &R::product_id),
                         field("demand_qty", &R::demand_qty), field("demand_unit", &R::demand_unit),
                         field("deduction_limit_m2", &R::deduction_limit_m2), field("rows", &R::rows));
}

// The number of live products of one category.
struct CategoryCount {
  // Not optional, although Product::category is: a product without a category has no natural place
  // in these counts, and the counting code has to decide what to do with it.
  std::string category;
  int64_t count = 0;
  bool operator==(const CategoryCount&) const = default;
};
inline auto json_record(json::Tag<CategoryCount>) {
  return json::record<CategoryCount>("CategoryCount", json::field("category", &CategoryCount::category),
                                     json::field("count", &CategoryCount::count));
}

// One flat record per product. The members starting with chosen_ describe the chosen alternative,
// the others the product and its alternatives as a whole.
struct ProductSummary {
  std::string product_id;
  int64_t alt_count = 0;
  // Check this before the chosen_ members that are not optional: chosen_is_coverage_mode,
  // chosen_has_pack, chosen_waste_pct and chosen_waste_is_pattern_derived hold false or 0 when
  // nothing was filled in, which looks the same as a real false or 0.
  bool has_chosen = false;
  std::optional<std::string> cover_image_hash;
  std::vector<std::string> image_hashes;
  // Separate from chosen_alt_id, so the cover picture may come from another alternative than the
  // chosen one.
  std::optional<std::string> cover_alt_id;
  // None and 0 are different results: none is a choice without a total, 0 a choice that costs
  // nothing. Do not replace one by the other before adding up.
  std::optional<double> chosen_total;
  // Amounts of different products may be in different currencies, so group by this member before
  // summing them.
  std::optional<std::string> chosen_currency;
  std::optional<double> chosen_units_to_buy;
  std::optional<double> chosen_effective_rate;
  std::optional<std::string> chosen_effective_rate_unit;
  bool chosen_is_coverage_mode = false;
  bool chosen_has_pack = false;
  // VAT, gross and markup are stored results beside their percentages. Nothing recalculates them
  // here, so code that changes a rate or the total has to set them all again.
  std::optional<double> chosen_vat_amount;
  std::optional<double> chosen_gross;
  std::optional<double> chosen_vat_rate_pct;
  std::optional<double> chosen_markup_pct;
  std::optional<std::string> chosen_alt_id;
  std::optional<double> chosen_markup_amount;
  double chosen_waste_pct = 0;
  bool chosen_waste_is_pattern_derived = false;
  std::optional<std::string> chosen_manufacturer;
  std::optional<std::string> chosen_item_no;
  // Not the same number as chosen_units_to_buy or chosen_demand_qty; each has its own member, so
  // take care which one a calculation or a label needs.
  std::optional<double> chosen_qty;
  std::optional<std::string> chosen_unit;
  std::optional<std::string> chosen_sold_as;
  std::optional<double> chosen_demand_qty;
  std::optional<std::string> chosen_demand_unit;
  std::optional<double> chosen_unit_price;
  std::optional<std::string> chosen_source_url;
  // Optional so that a product without a choice is not mistaken for one with index 0.
  std::optional<int64_t> chosen_index;
  bool operator==(const ProductSummary&) const = default;
};
inline auto json_record(json::Tag<ProductSummary>) {
  using R = ProductSummary;
  using json::field;
  // The keys equal the member names, one by one. Many members share a type, so a key paired with
  // the wrong pointer would compile and quietly swap two values, such as chosen_gross and
  // chosen_total.
  return json::record<R>(
      "ProductSummary", field("product_id", &R::product_id), field("alt_count", &R::alt_count),
      field("has_chosen", &R::has_chosen), field("cover_image_hash", &R::cover_image_hash),
      field("image_hashes", &R::image_hashes), field("cover_alt_id", &R::cover_alt_id),
      field("chosen_total", &R::chosen_total), field("chosen_currency", &R::chosen_currency),
      field("chosen_units_to_buy", &R::chosen_units_to_buy), field("chosen_effective_rate", &R::chosen_effective_rate),
      field("chosen_effective_rate_unit", &R::chosen_effective_rate_unit),
      field("chosen_is_coverage_mode", &R::chosen_is_coverage_mode), field("chosen_has_pack", &R::chosen_has_pack),
      field("chosen_vat_amount", &R::chosen_vat_amount), field("chosen_gross", &R::chosen_gross),
      field("chosen_vat_rate_pct", &R::chosen_vat_rate_pct), field("chosen_markup_pct", &R::chosen_markup_pct),
      field("chosen_alt_id", &R::chosen_alt_id), field("chosen_markup_amount", &R::chosen_markup_amount),
      field("chosen_waste_pct", &R::chosen_waste_pct),
      field("chosen_waste_is_pattern_derived", &R::chosen_waste_is_pattern_derived),
      field("chosen_manufacturer", &R::chosen_manufacturer), field("chosen_item_no", &R::chosen_item_no),
      field("chosen_qty", &R::chosen_qty), field("chosen_unit", &R::chosen_unit),
      field("chosen_sold_as", &R::chosen_sold_as), field("chosen_demand_qty", &R::chosen_demand_qty),
      field("chosen_demand_unit", &R::chosen_demand_unit), field("chosen_unit_price", &R::chosen_unit_price),
      field("chosen_source_url", &R::chosen_source_url), field("chosen_index", &R::chosen_index));
}

// One cell of the matrix, a scheme paired with a product, flattened: the scheme's name and the
// product's details are repeated in each row, so a row can be shown without looking anything up.
struct MatrixRow {
  std::string scheme_id;
  std::string scheme_name;
  std::optional<std::string> room;
  std::string product_id;
  std::optional<std::string> ref_code;
  std::string product_name;
  // Held apart from room, so the two can differ or either can be none; do not use one in place of
  // the other.
  std::optional<std::string> product_room;
  std::string status;
  std::optional<std::string> category;
  // None leaves the pair without a chosen alternative. The row still carries its scheme and
  // product, so the cell can be drawn empty.
  std::optional<std::string> chosen_alt_id;
  std::optional<std::string> chosen_alt_name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> notes;
  std::optional<double> qty;
  std::optional<double> unit_price;
  std::optional<std::string> currency;
  // A stored amount, not derived from qty and unit_price here. In coverage mode units_to_buy is a
  // further quantity, so do not assume that the line total is simply qty times unit_price.
  std::optional<double> line_total;
  std::optional<double> units_to_buy;
  bool is_coverage_mode = false;
  bool operator==(const MatrixRow&) const = default;
};
inline auto json_record(json::Tag<MatrixRow>) {
  using R = MatrixRow;
  using json::field;
  return json::record<R>(
      "MatrixRow", field("scheme_id", &R::scheme_id), field("scheme_name", &R::scheme_name), field("room", &R::room),
      field("product_id", &R::product_id), field("ref_code", &R::ref_code), field("product_name", &R::product_name),
      field("product_room", &R::product_room), field("status", &R::status), field("category", &R::category),
      field("chosen_alt_id", &R::chosen_alt_id), field("chosen_alt_name", &R::chosen_alt_name),
      field("manufacturer", &R::manufacturer), field("model", &R::model), field("notes", &R::notes),
      field("qty", &R::qty), field("unit_price", &R::unit_price), field("currency", &R::currency),
      field("line_total", &R::line_total), field("units_to_buy", &R::units_to_buy),
      field("is_coverage_mode", &R::is_coverage_mode));
}

// One fixed counter for each status named here. A further status would need its own member and its
// own key below, or its products would be missing from the counts.
struct StatusCounts {
  int64_t draft = 0;
  int64_t in_review = 0;
  int64_t chosen = 0;
  int64_t on_hold = 0;
  bool operator==(const StatusCounts&) const = default;
};
inline auto json_record(json::Tag<StatusCounts>) {
  using R = StatusCounts;
  return json::record<R>("StatusCounts", json::field("draft", &R::draft), json::field("in_review", &R::in_review),
                         json::field("chosen", &R::chosen), json::field("on_hold", &R::on_hold));
}

struct PresentationVersion {
  std::string id;
  std::string label;
  // An integer, unlike the double position of sets, subjects and groups, so placing a version
  // between 1 and 2 means renumbering its neighbours.
  int64_t position = 0;
  // Optional here but required in PresentationSubject, so a version can exist outside any set and
  // code that gathers columns by set has to allow for that.
  std::optional<std::string> set_id;
  std::optional<std::string> group_id;
  // Amount and paid are independent: a version can be marked paid while its amount is none.
  std::optional<double> amount;
  std::optional<std::string> currency;
  bool paid = false;
  std::optional<std::string> made_by;
  std::optional<std::string> delivered_on;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationVersion&) const = default;
};
inline auto json_record(json::Tag<PresentationVersion>) {
  using R = PresentationVersion;
  using json::field;
  // The camelCase keys are spelled by hand, set_id as setId for example. Nothing derives them from
  // the member names, so a typing slip compiles and shows up only in the JSON.
  return json::record<R>("PresentationVersion", field("id", &R::id), field("label", &R::label),
                         field("position", &R::position), field("setId", &R::set_id), field("groupId", &R::group_id),
                         field("amount", &R::amount), field("currency", &R::currency), field("paid", &R::paid),
                         field("madeBy", &R::made_by), field("deliveredOn", &R::delivered_on),
                         field("createdAt", &R::created_at), field("updatedAt", &R::updated_at));
}

// A presentation set of the versions presenter: one grid of subjects
// (rows) against presentation versions (columns), with its live counts.
struct PresentationSet {
  std::string id;
  std::string label;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  // Both counts take part in ==, so two readings of a set differ once a subject is added, even if
  // its label and dates are the same.
  int64_t subject_count = 0;
  int64_t version_count = 0;
  bool operator==(const PresentationSet&) const = default;
};
inline auto json_record(json::Tag<PresentationSet>) {
  using R = PresentationSet;
  using json::field;
  return json::record<R>("PresentationSet", field("id", &R::id), field("label", &R::label),
                         field("position", &R::position), field("createdAt", &R::created_at),
                         field("updatedAt", &R::updated_at), field("subjectCount", &R::subject_count),
                         field("versionCount", &R::version_count));
}

// One row of a set's grid.
struct PresentationSubject {
  std::string id;
  std::string label;
  double position = 0;
  std::string set_id;
  // None for a subject outside any group. A group id should be looked up among the groups of the
  // same set_id, which the struct does not enforce.
  std::optional<std::string> group_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationSubject&) const = default;
};
inline auto json_record(json::Tag<PresentationSubject>) {
  using R = PresentationSubject;
  using json::field;
  return json::record<R>("PresentationSubject", field("id", &R::id), field("label", &R::label),
                         field("position", &R::position), field("setId", &R::set_id), field("groupId", &R::group_id),
                         field("createdAt", &R::created_at), field("updatedAt", &R::updated_at));
}

// A named, ordered, collapsible group on one axis of a set's grid ("row"
// groups gather subjects; "column" groups are retired but still read).
struct PresentationGroup {
  std::string id;
  std::string set_id;
  // Free text, not an enum, so a comparison has to match the spelling "row" or "column" exactly.
  std::string axis;
  std::string label;
  double position = 0;
  bool collapsed = false;
  std::optional<std::string> row_group_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PresentationGroup&) const = default;
};
inline auto json_record(json::Tag<PresentationGroup>) {
  using R = PresentationGroup;
  using json::field;
  return json::record<R>("PresentationGroup", field("id", &R::id), field("setId", &R::set_id), field("axis", &R::axis),
                         field("label", &R::label), field("position", &R::position),
                         field("collapsed", &R::collapsed), field("rowGroupId", &R::row_group_id),
                         field("createdAt", &R::created_at), field("updatedAt", &R::updated_at));
}

struct RoundsCheckMember {
  // A full copy of the version, not its id, so a finding can be shown by itself; it does not
  // follow later changes to the version. PresentationVersion has to be defined above for this to
  // compile.
  PresentationVersion version;
  std::string room;
  bool operator==(const RoundsCheckMember&) const = default;
};
inline auto json_record(json::Tag<RoundsCheckMember>) {
  // The version is written as a nested object with its own camelCase keys, next to the room.
  return json::record<RoundsCheckMember>("RoundsCheckMember", json::field("version", &RoundsCheckMember::version),
                                         json::field("room", &RoundsCheckMember::room));
}

struct RoundsCheckFinding {
  std::string key;
  std::string kind;  // "conflict" or "duplicate"
  std::string label;
  // The versions this finding is about, held by value, so copying a finding copies them all.
  std::vector<RoundsCheckMember> members;
  bool operator==(const RoundsCheckFinding&) const = default;
};
inline auto json_record(json::Tag<RoundsCheckFinding>) {
  using R = RoundsCheckFinding;
  return json::record<R>("RoundsCheckFinding", json::field("key", &R::key), json::field("kind", &R::kind),
                         json::field("label", &R::label), json::field("members", &R::members));
}

}  // namespace mosk::records

// Read and written once, in records/products_instances.cpp.
#define MOSK_PRODUCTS_RECORDS(X) \
  X(mosk::records::Product) \
  X(mosk::records::MeasureRow) \
  X(mosk::records::ProductMeasureRows) \
  X(mosk::records::CategoryCount) \
  X(mosk::records::ProductSummary) \
  X(mosk::records::MatrixRow) \
  X(mosk::records::StatusCounts) \
  X(mosk::records::PresentationVersion) \
  X(mosk::records::PresentationSet) \
  X(mosk::records::PresentationSubject) \
  X(mosk::records::PresentationGroup) \
  X(mosk::records::RoundsCheckMember) \
  X(mosk::records::RoundsCheckFinding)
// Each list line but the last needs its closing backslash, otherwise the list ends early. A new
// record has to be added to the list as well as defined above, since neither expansion reaches a
// type that is not named there.
MOSK_PRODUCTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
