/*
 * Lays out how a filed product is held in memory and as JSON. FiledProductData is the outer record
 * and nests the other three: the chosen alternative, the template and a list of field snapshots.
 * Each struct is paired with a json_record overload that ties its members to camelCase keys, and
 * reusable_template_spec reads the whole product record to hand back just the template.
 */
#pragma once
// The data of filed library assets: a product or an alternative as it stood
// when it was filed, kept as compact JSON in the library's `filed_assets`.
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct FiledAlternativeData {
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<double> unit_price;
  std::string currency;
  double qty = 0;
  std::optional<std::string> unit;
  std::optional<std::string> notes;
  std::optional<std::string> source_url;
  // Compares every member, the doubles exactly, so two prices that differ by a rounding error
  // count as different.
  bool operator==(const FiledAlternativeData&) const = default;
};
inline auto json_record(json::Tag<FiledAlternativeData>) {
  using R = FiledAlternativeData;
  // The quoted keys are the stored format and can differ from the member names, as in unitPrice
  // for unit_price; a changed key no longer matches data already filed.
  return json::record<R>("FiledAlternativeData", json::field("manufacturer", &R::manufacturer),
                         json::field("model", &R::model), json::field("unitPrice", &R::unit_price),
                         json::field("currency", &R::currency), json::field("qty", &R::qty),
                         json::field("unit", &R::unit), json::field("notes", &R::notes),
                         json::field("sourceUrl", &R::source_url));
}

struct FiledProductTemplateSpec {
  std::optional<std::string> room;
  std::optional<double> target_width;
  std::optional<double> target_height;
  std::string target_dim_unit;
  std::optional<double> demand_qty;
  std::optional<std::string> demand_unit;
  double waste_factor_pct = 0;
  std::optional<std::string> installation_pattern;
  bool operator==(const FiledProductTemplateSpec&) const = default;
};
inline auto json_record(json::Tag<FiledProductTemplateSpec>) {
  using R = FiledProductTemplateSpec;
  return json::record<R>("FiledProductTemplateSpec", json::field("room", &R::room),
                         json::field("targetWidth", &R::target_width), json::field("targetHeight", &R::target_height),
                         json::field("targetDimUnit", &R::target_dim_unit), json::field("demandQty", &R::demand_qty),
                         json::field("demandUnit", &R::demand_unit),
                         json::field("wasteFactorPct", &R::waste_factor_pct),
                         json::field("installationPattern", &R::installation_pattern).or_default());
}

// Holds a field's label, type, unit and options beside its value, so the snapshot can be
// understood without looking the field up elsewhere.
struct FiledFieldSnapshot {
  std::string scope;
  std::string key;
  std::string label;
  std::string type;
  std::optional<std::string> unit;
  // Kept as text, so this record does not take the options apart.
  std::string options;
  bool goal_bearing = false;
  Json value;  // the goal value; null is a value
  bool operator==(const FiledFieldSnapshot&) const = default;
};
inline auto json_record(json::Tag<FiledFieldSnapshot>) {
  using R = FiledFieldSnapshot;
  return json::record<R>("FiledFieldSnapshot", json::field("scope", &R::scope), json::field("key", &R::key),
                         json::field("label", &R::label), json::field("type", &R::type),
                         json::field("unit", &R::unit), json::field("options", &R::options),
                         json::field("goalBearing", &R::goal_bearing), json::field("value", &R::value));
}

struct FiledProductData {
  std::optional<std::string> ref_code;
  std::optional<std::string> category;
  std::optional<std::string> ai_summary;
  // Stored as its own number: only the chosen alternative is kept below, so the count cannot be
  // worked out from this record.
  int64_t alt_count = 0;
  std::optional<FiledAlternativeData> chosen_alt;
  std::optional<FiledProductTemplateSpec> template_spec;
  std::vector<FiledFieldSnapshot> fields;
  bool operator==(const FiledProductData&) const = default;
};
inline auto json_record(json::Tag<FiledProductData>) {
  using R = FiledProductData;
  // The last two keys carry or_default(), which the ones before them do not.
  // reusable_template_spec needs the whole record to read, so a fault in an unrelated key also
  // costs the template.
  return json::record<R>("FiledProductData", json::field("refCode", &R::ref_code),
                         json::field("category", &R::category), json::field("aiSummary", &R::ai_summary),
                         json::field("altCount", &R::alt_count), json::field("chosenAlt", &R::chosen_alt),
                         json::field("templateSpec", &R::template_spec).or_default(),
                         json::field("fields", &R::fields).or_default());
}

// The template of a filed product's data for reuse: none when the data does
// not read or carries no template.
std::optional<FiledProductTemplateSpec> reusable_template_spec(std::string_view data);

}  // namespace mosk::records

// Read and written once, in records/filed_instances.cpp.
#define MOSK_FILED_RECORDS(X) \
  X(mosk::records::FiledAlternativeData) \
  X(mosk::records::FiledProductTemplateSpec) \
  X(mosk::records::FiledFieldSnapshot) \
  X(mosk::records::FiledProductData)
// A record added to this header also has to join the list above, since both this line and
// filed_instances.cpp work from it.
MOSK_FILED_RECORDS(MOSK_JSON_RECORD_EXTERN)
