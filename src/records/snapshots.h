/*
 * Pairs plain value types with functions that tie JSON keys to their members, so the key strings,
 * not the C++ names, define the stored form. The records nest: one chosen-alternative type serves
 * cards and schedule rows, and one product-data type serves both kinds of card. On a refresh, a
 * fresh card is turned into JSON and merged with the old stored data, while a versions widget has
 * its index moved to follow the version it showed. Repointing version ids works on the raw stored
 * JSON instead, so it depends on the key strings given here.
 */
#pragma once
// Frozen data of board widgets: product and alternative cards, the schedule
// widget and the versions widget (stored compact in `board_items.data`), and
// the project-summary widget.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// Held by both ProductSnapshotData and ScheduleRow, so a change here alters stored cards and
// schedules alike. The optional members tell an absent value from zero; qty has no such state and
// starts at 0.
struct ChosenAltSnapshot {
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<double> unit_price;
  // Not optional, unlike unit_price: a currency can be set while the price is none, so it does not
  // show that a price is known.
  std::string currency;
  double qty = 0;
  std::optional<std::string> unit;
  std::optional<double> coverage_per_unit;
  std::optional<std::string> coverage_unit;
  std::optional<std::string> sold_as;
  std::optional<double> units_to_buy_override;
  std::optional<double> waste_pct;
  std::optional<double> markup_pct;
  // Compares doubles exactly, so the smallest rounding difference makes two snapshots unequal, and
  // one holding NaN is unequal even to itself.
  bool operator==(const ChosenAltSnapshot&) const = default;
};
// A member can be renamed freely, but a changed key string no longer matches data already saved.
// The function is inline so that several source files can include its definition.
inline auto json_record(json::Tag<ChosenAltSnapshot>) {
  using R = ChosenAltSnapshot;
  return json::record<R>(
      "ChosenAltSnapshot", json::field("name", &R::name), json::field("manufacturer", &R::manufacturer),
      json::field("model", &R::model), json::field("unitPrice", &R::unit_price), json::field("currency", &R::currency),
      json::field("qty", &R::qty), json::field("unit", &R::unit), json::field("coveragePerUnit", &R::coverage_per_unit),
      json::field("coverageUnit", &R::coverage_unit), json::field("soldAs", &R::sold_as),
      json::field("unitsToBuyOverride", &R::units_to_buy_override),
      json::field("wastePct", &R::waste_pct).or_default(), json::field("markupPct", &R::markup_pct).or_default());
}

// name and status are plain strings, so an unset one is empty rather than none. chosen_alt is none
// as a whole when there is no alternative, which differs from one whose optional values are all
// none.
struct ProductSnapshotData {
  std::optional<std::string> ref_code;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> room;
  std::string status;
  std::optional<std::string> image_hash;
  std::optional<std::string> scheme_name;
  std::optional<ChosenAltSnapshot> chosen_alt;
  // None and 0 are different states here, so test for a value before calculating with it.
  std::optional<double> demand_qty;
  std::optional<std::string> demand_unit;
  double waste_factor_pct = 0;
  bool demand_is_pin_derived = false;
  bool operator==(const ProductSnapshotData&) const = default;
};
// demandIsPinDerived is the one field here marked or_default; its member starts as false.
inline auto json_record(json::Tag<ProductSnapshotData>) {
  using R = ProductSnapshotData;
  return json::record<R>(
      "ProductSnapshotData", json::field("refCode", &R::ref_code), json::field("name", &R::name),
      json::field("category", &R::category), json::field("room", &R::room), json::field("status", &R::status),
      json::field("imageHash", &R::image_hash), json::field("schemeName", &R::scheme_name),
      json::field("chosenAlt", &R::chosen_alt), json::field("demandQty", &R::demand_qty),
      json::field("demandUnit", &R::demand_unit), json::field("wasteFactorPct", &R::waste_factor_pct),
      json::field("demandIsPinDerived", &R::demand_is_pin_derived).or_default());
}

// Has no members for display keys such as notes or visibleStats, so JSON made from a fresh card
// cannot carry them and card_refresh_data takes them from the old data. Writing a stored card back
// from this record alone would lose them.
struct ProductCardSnapshot {
  std::string product_id;
  std::string scheme_id;
  std::string snapshot_at;
  ProductSnapshotData snapshot_data;
  // snapshot_at takes part, so two cards with the same data taken at different times are unequal.
  // Compare snapshot_data to learn whether the content changed.
  bool operator==(const ProductCardSnapshot&) const = default;
};
inline auto json_record(json::Tag<ProductCardSnapshot>) {
  using R = ProductCardSnapshot;
  return json::record<R>("ProductCardSnapshot", json::field("productId", &R::product_id),
                         json::field("schemeId", &R::scheme_id), json::field("snapshotAt", &R::snapshot_at),
                         json::field("snapshotData", &R::snapshot_data));
}

// Uses the same data type as the product card and adds alt_id to say which alternative it shows.
// snapshot_data.chosen_alt remains optional here, so code must still handle none on an
// alternative's card.
struct AlternativeCardSnapshot {
  std::string alt_id;
  std::string product_id;
  std::string scheme_id;
  std::string snapshot_at;
  ProductSnapshotData snapshot_data;
  bool operator==(const AlternativeCardSnapshot&) const = default;
};
inline auto json_record(json::Tag<AlternativeCardSnapshot>) {
  using R = AlternativeCardSnapshot;
  return json::record<R>("AlternativeCardSnapshot", json::field("altId", &R::alt_id),
                         json::field("productId", &R::product_id), json::field("schemeId", &R::scheme_id),
                         json::field("snapshotAt", &R::snapshot_at), json::field("snapshotData", &R::snapshot_data));
}

// The data a card refresh stores: the fresh card as an object, with the
// display keys of the old data (when it is an object) copied in; every
// object's keys in ascending byte order. Returned as compact text.
std::string card_refresh_data(const Json& fresh_card, const Json& old_data);
template <class Card>
std::string card_refresh_data(const Card& fresh, const Json& old_data) {
  // This call ends in the Json overload, which must stay a non-template declared before this
  // point: both overloads fit a Json argument equally well, and C++ then prefers the non-template.
  // Without it the template would call itself.
  return card_refresh_data(json::to_value(fresh), old_data);
}

// Has no members, so two of them are always equal; which alternative the variant holds carries the
// whole meaning.
struct ScopeProject {
  bool operator==(const ScopeProject&) const = default;
};
inline auto json_record(json::Tag<ScopeProject>) { return json::record<ScopeProject>("ScheduleScope::Project"); }
struct ScopeRoom {
  std::string room;
  bool operator==(const ScopeRoom&) const = default;
};
inline auto json_record(json::Tag<ScopeRoom>) {
  return json::record<ScopeRoom>("ScheduleScope::Room", json::field("room", &ScopeRoom::room));
}
using ScheduleScope = std::variant<ScopeProject, ScopeRoom>;
// The names follow the order of the variant's alternatives: "project" for ScopeProject, "room" for
// ScopeRoom. Reordering one list without the other would swap the meaning of stored scopes.
inline auto json_tagged(json::Tag<ScheduleScope>) {
  return json::tagged<ScheduleScope>("ScheduleScope", "type", "project", "room");
}

// line_total and units_to_buy are stored results. Nothing in the record ties them to chosen_alt,
// so altering its price or quantity does not update them.
struct ScheduleRow {
  std::string id;
  std::optional<std::string> ref_code;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> room;
  std::string status;
  std::optional<ChosenAltSnapshot> chosen_alt;
  std::optional<std::string> source_url;
  std::optional<std::string> image_hash;
  std::optional<double> line_total;
  std::optional<double> units_to_buy;
  bool operator==(const ScheduleRow&) const = default;
};
// imageHash is marked or_default here but not in ProductSnapshotData, so a field line cannot be
// copied between the two records without checking this.
inline auto json_record(json::Tag<ScheduleRow>) {
  using R = ScheduleRow;
  return json::record<R>("ScheduleRow", json::field("id", &R::id), json::field("refCode", &R::ref_code),
                         json::field("name", &R::name), json::field("category", &R::category),
                         json::field("room", &R::room), json::field("status", &R::status),
                         json::field("chosenAlt", &R::chosen_alt), json::field("sourceUrl", &R::source_url),
                         json::field("imageHash", &R::image_hash).or_default(),
                         json::field("lineTotal", &R::line_total).or_default(),
                         json::field("unitsToBuy", &R::units_to_buy).or_default());
}

struct WidgetScheduleSnapshot {
  std::string scheme_id;
  std::string scheme_name;
  // A default-constructed snapshot holds ScopeProject, the variant's first alternative.
  ScheduleScope scope;
  std::string snapshot_at;
  // An array, where cards and the versions widget store an object under the same snapshotData key.
  // repoint_version_steps therefore returns false on a schedule's data.
  std::vector<ScheduleRow> snapshot_data;
  bool show_urls = false;
  bool show_summary = false;
  bool show_images = false;
  // These four use the same keys as the font settings that card_refresh_data copies, but here they
  // are part of the record itself.
  std::optional<std::string> title_font_family;
  std::optional<double> title_font_size;
  std::optional<std::string> detail_font_family;
  std::optional<double> detail_font_size;
  std::optional<std::string> header_color;
  std::optional<std::string> row_color;
  bool operator==(const WidgetScheduleSnapshot&) const = default;
};
// Each member from showUrls on starts as false or none and has its field marked or_default; the
// five fields before it are not marked.
inline auto json_record(json::Tag<WidgetScheduleSnapshot>) {
  using R = WidgetScheduleSnapshot;
  return json::record<R>(
      "WidgetScheduleSnapshot", json::field("schemeId", &R::scheme_id), json::field("schemeName", &R::scheme_name),
      json::field("scope", &R::scope), json::field("snapshotAt", &R::snapshot_at),
      json::field("snapshotData", &R::snapshot_data), json::field("showUrls", &R::show_urls).or_default(),
      json::field("showSummary", &R::show_summary).or_default(),
      json::field("showImages", &R::show_images).or_default(),
      json::field("titleFontFamily", &R::title_font_family).or_default(),
      json::field("titleFontSize", &R::title_font_size).or_default(),
      json::field("detailFontFamily", &R::detail_font_family).or_default(),
      json::field("detailFontSize", &R::detail_font_size).or_default(),
      json::field("headerColor", &R::header_color).or_default(), json::field("rowColor", &R::row_color).or_default());
}

// version_id is the step's identity: follow_active_index matches on it alone. The label, image and
// status are frozen copies, and repointing the id leaves them as they were.
struct VersionsWidgetStep {
  std::string version_id;
  std::string version_label;
  std::optional<std::string> image_hash;
  std::optional<std::string> status;
  bool operator==(const VersionsWidgetStep&) const = default;
};
// repoint_version_steps looks up "versionId" as a literal string, so renaming the key here without
// changing it there would make repointing silently find nothing.
inline auto json_record(json::Tag<VersionsWidgetStep>) {
  using R = VersionsWidgetStep;
  return json::record<R>("VersionsWidgetStep", json::field("versionId", &R::version_id),
                         json::field("versionLabel", &R::version_label), json::field("imageHash", &R::image_hash),
                         json::field("status", &R::status));
}

// The order of steps matters, since the widget's active_index is a position in this vector.
struct VersionsSnapshotData {
  std::string subject_label;
  std::vector<VersionsWidgetStep> steps;
  bool operator==(const VersionsSnapshotData&) const = default;
};
inline auto json_record(json::Tag<VersionsSnapshotData>) {
  using R = VersionsSnapshotData;
  return json::record<R>("VersionsSnapshotData", json::field("subjectLabel", &R::subject_label),
                         json::field("steps", &R::steps));
}

struct VersionsWidgetSnapshot {
  std::string subject_id;
  std::string snapshot_at;
  VersionsSnapshotData snapshot_data;
  // 0 is also the value for a widget without steps, so check that steps is not empty before using
  // it as an index.
  int64_t active_index = 0;
  bool show_status = false;
  bool operator==(const VersionsWidgetSnapshot&) const = default;
};
// "snapshotData" here and "steps" in VersionsSnapshotData form the path that repoint_version_steps
// walks by literal name; they must change together.
inline auto json_record(json::Tag<VersionsWidgetSnapshot>) {
  using R = VersionsWidgetSnapshot;
  return json::record<R>("VersionsWidgetSnapshot", json::field("subjectId", &R::subject_id),
                         json::field("snapshotAt", &R::snapshot_at), json::field("snapshotData", &R::snapshot_data),
                         json::field("activeIndex", &R::active_index).or_default(),
                         json::field("showStatus", &R::show_status).or_default());
}

// The position a refreshed versions widget shows: that of the version shown
// before when it is still among the new steps, else the old index held
// within the new range (0 when there are no steps).
int64_t follow_active_index(const std::vector<VersionsWidgetStep>& old_steps, int64_t old_index,
                            const std::vector<VersionsWidgetStep>& new_steps);

// Replaces, in a versions widget's stored data, every step `versionId` found
// in the map. False (data untouched) when nothing was replaced.
bool repoint_version_steps(Json& data, const std::map<std::string, std::string>& old_to_new);

// The counts are stored numbers with no link to live data, so they stay as they were at
// snapshot_at until a new snapshot is made.
struct ProjectSummarySnapshot {
  std::string project_name;
  int64_t product_count = 0;
  int64_t room_count = 0;
  int64_t scheme_count = 0;
  std::string snapshot_at;
  bool operator==(const ProjectSummarySnapshot&) const = default;
};
inline auto json_record(json::Tag<ProjectSummarySnapshot>) {
  using R = ProjectSummarySnapshot;
  return json::record<R>("ProjectSummarySnapshot", json::field("projectName", &R::project_name),
                         json::field("productCount", &R::product_count), json::field("roomCount", &R::room_count),
                         json::field("schemeCount", &R::scheme_count), json::field("snapshotAt", &R::snapshot_at));
}

}  // namespace mosk::records

// Read and written once, in records/snapshots_instances.cpp.
#define MOSK_SNAPSHOTS_RECORDS(X) \
  X(mosk::records::ChosenAltSnapshot) \
  X(mosk::records::ProductSnapshotData) \
  X(mosk::records::ProductCardSnapshot) \
  X(mosk::records::AlternativeCardSnapshot) \
  X(mosk::records::ScopeProject) \
  X(mosk::records::ScopeRoom) \
  X(mosk::records::ScheduleScope) \
  X(mosk::records::ScheduleRow) \
  X(mosk::records::WidgetScheduleSnapshot) \
  X(mosk::records::VersionsWidgetStep) \
  X(mosk::records::VersionsSnapshotData) \
  X(mosk::records::VersionsWidgetSnapshot) \
  X(mosk::records::ProjectSummarySnapshot)
// The same list expands to the extern form here and to the instance form in the source file, so
// one entry keeps both in step. A new record needs its line in the list, with its full name
// because the macro is used outside the namespace.
MOSK_SNAPSHOTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
