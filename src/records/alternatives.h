/*
 * Pairs each plain struct with a json_record overload that ties text keys to member pointers, so
 * one field list per type decides what is written. The overloads differ only in their Tag
 * argument, which is how the list for a given type is picked. The structs own their values and
 * hold no pointers to one another; texts such as alt_id and hash are all that link them. The macro
 * at the end names the types for separate compilation.
 */
#pragma once
// Records of the alternatives and field-definition area, as the interface
// reads them by key: field definitions, alternatives, their gallery images,
// attached documents, attachment contents and cover images. Written only.
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// A member added here compiles without an entry in json_record below; it would then count in ==
// but not be written, so the two change together. Timestamps count in == as well: definitions that
// differ only in updated_at are unequal.
struct FieldDef {
  std::string id;
  std::string scope;
  std::string key;
  std::string label;
  std::string type;
  std::optional<std::string> unit;
  // A reader has to parse this a second time: options holding [1] goes out as the quoted text
  // "[1]", not as an array.
  std::string options;  // JSON text, written as a string
  bool goal_bearing = false;
  // Empty and 0 are different states: 0 is a tolerance that was set, and == treats the two as
  // unequal.
  std::optional<double> tolerance_pct;
  // A double can take a place between two others, such as 1.5 between 1 and 2, without renumbering
  // them.
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> display_unit;
  bool operator==(const FieldDef&) const = default;
};
// The keys are literals, independent of the member names: renaming a member leaves the written key
// alone, while editing a literal changes what the interface has to look up.
inline auto json_record(json::Tag<FieldDef>) {
  using R = FieldDef;
  using json::field;
  return json::record<R>("FieldDef", field("id", &R::id), field("scope", &R::scope), field("key", &R::key),
                         field("label", &R::label), field("type", &R::type), field("unit", &R::unit),
                         field("options", &R::options), field("goal_bearing", &R::goal_bearing),
                         field("tolerance_pct", &R::tolerance_pct), field("position", &R::position),
                         field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                         field("display_unit", &R::display_unit));
}

struct Alternative {
  std::string id;
  std::string product_id;
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<double> unit_price;
  std::string currency;
  // The initialiser is needed on plain numbers and flags, which would otherwise start
  // indeterminate; texts and optionals start empty by themselves.
  double qty = 0;
  std::optional<std::string> unit;
  std::optional<std::string> notes;
  double position = 0;
  bool is_chosen = false;
  int32_t vote_count = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> source_url;
  std::optional<double> coverage_per_unit;
  std::optional<std::string> coverage_unit;
  std::optional<double> trade_price;
  std::optional<std::string> sold_as;
  // An empty override means none was given, which is not the same as an override of 0. This one
  // holds whole numbers only, unlike the percentage overrides below.
  std::optional<int64_t> units_to_buy_override;
  std::optional<double> width_mm;
  std::optional<double> height_mm;
  std::optional<std::string> description;
  std::optional<double> vat_rate_pct_override;
  std::optional<double> markup_pct_override;
  std::optional<double> pattern_repeat_mm;
  std::optional<std::string> pattern_match_type;
  std::optional<double> waste_pct_override;
  bool operator==(const Alternative&) const = default;
};
inline auto json_record(json::Tag<Alternative>) {
  using R = Alternative;
  using json::field;
  // There are 29 members and 29 entries. The compiler does not check that a key suits its member:
  // swapping &R::width_mm and &R::height_mm would still build.
  return json::record<R>(
      "Alternative", field("id", &R::id), field("product_id", &R::product_id), field("name", &R::name),
      field("manufacturer", &R::manufacturer), field("model", &R::model), field("unit_price", &R::unit_price),
      field("currency", &R::currency), field("qty", &R::qty), field("unit", &R::unit), field("notes", &R::notes),
      field("position", &R::position), field("is_chosen", &R::is_chosen), field("vote_count", &R::vote_count),
      field("created_at", &R::created_at), field("updated_at", &R::updated_at), field("source_url", &R::source_url),
      field("coverage_per_unit", &R::coverage_per_unit), field("coverage_unit", &R::coverage_unit),
      field("trade_price", &R::trade_price), field("sold_as", &R::sold_as),
      field("units_to_buy_override", &R::units_to_buy_override), field("width_mm", &R::width_mm),
      field("height_mm", &R::height_mm), field("description", &R::description),
      field("vat_rate_pct_override", &R::vat_rate_pct_override),
      field("markup_pct_override", &R::markup_pct_override), field("pattern_repeat_mm", &R::pattern_repeat_mm),
      field("pattern_match_type", &R::pattern_match_type), field("waste_pct_override", &R::waste_pct_override));
}

// source_url can be absent, but downloaded_at is a plain text, so a missing time could only show
// as an empty text.
struct AlternativeImage {
  std::string alt_id;
  std::string hash;
  int32_t position = 0;
  std::optional<std::string> source_url;
  std::string downloaded_at;
  int32_t retry_count = 0;
  bool operator==(const AlternativeImage&) const = default;
};
inline auto json_record(json::Tag<AlternativeImage>) {
  using R = AlternativeImage;
  using json::field;
  return json::record<R>("AlternativeImage", field("alt_id", &R::alt_id), field("hash", &R::hash),
                         field("position", &R::position), field("source_url", &R::source_url),
                         field("downloaded_at", &R::downloaded_at), field("retry_count", &R::retry_count));
}

struct AlternativeDocument {
  std::string alt_id;
  std::string hash;
  std::string kind;
  std::optional<std::string> label;
  std::optional<std::string> source_url;
  int32_t position = 0;
  std::string downloaded_at;
  std::string mime;
  // 64 bits wide, so sizes above 2147483647 bytes fit, which the int32_t used for position could
  // not hold.
  int64_t byte_size = 0;
  std::optional<int32_t> page_count;
  bool operator==(const AlternativeDocument&) const = default;
};
inline auto json_record(json::Tag<AlternativeDocument>) {
  using R = AlternativeDocument;
  using json::field;
  return json::record<R>("AlternativeDocument", field("alt_id", &R::alt_id), field("hash", &R::hash),
                         field("kind", &R::kind), field("label", &R::label), field("source_url", &R::source_url),
                         field("position", &R::position), field("downloaded_at", &R::downloaded_at),
                         field("mime", &R::mime), field("byte_size", &R::byte_size),
                         field("page_count", &R::page_count));
}

// Carries no alt_id, so nothing in the record ties the contents to one alternative; hash is its
// only identifying text.
struct AttachmentData {
  std::string hash;
  std::string mime;
  int64_t byte_size = 0;
  std::optional<int32_t> page_count;
  std::string data_url;
  bool operator==(const AttachmentData&) const = default;
};
inline auto json_record(json::Tag<AttachmentData>) {
  using R = AttachmentData;
  using json::field;
  return json::record<R>("AttachmentData", field("hash", &R::hash), field("mime", &R::mime),
                         field("byte_size", &R::byte_size), field("page_count", &R::page_count),
                         field("data_url", &R::data_url));
}

struct AlternativeCover {
  std::string alt_id;
  std::string hash;
  bool operator==(const AlternativeCover&) const = default;
};
inline auto json_record(json::Tag<AlternativeCover>) {
  return json::record<AlternativeCover>("AlternativeCover", json::field("alt_id", &AlternativeCover::alt_id),
                                        json::field("hash", &AlternativeCover::hash));
}

}  // namespace mosk::records

// Read and written once, in records/alternatives_instances.cpp.
#define MOSK_ALTERNATIVES_RECORDS(X) \
  X(mosk::records::FieldDef) \
  X(mosk::records::Alternative) \
  X(mosk::records::AlternativeImage) \
  X(mosk::records::AlternativeDocument) \
  X(mosk::records::AttachmentData) \
  X(mosk::records::AlternativeCover)
// A new record needs its own X line above: the same list is expanded here and in the instances
// file, so a type left out is missing from both.
MOSK_ALTERNATIVES_RECORDS(MOSK_JSON_RECORD_EXTERN)
