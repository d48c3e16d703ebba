#pragma once
// Small records the interface sends as command arguments, event payloads,
// and the project document header kept in `meta`. Every record reads from
// the object form and from the array form of its fields in order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "records/permits.h"

namespace mosk::records {

namespace json = mosk::json;

// The product the library window works for. Also the payload of the event
// "library:selection-changed" (null when nothing is selected).
struct LibrarySelection {
  std::string product_id;
  std::string product_name;
  bool operator==(const LibrarySelection&) const = default;
};
inline auto json_record(json::Tag<LibrarySelection>) {
  return json::record<LibrarySelection>("LibrarySelection",
                                        json::field("productId", &LibrarySelection::product_id),
                                        json::field("productName", &LibrarySelection::product_name));
}

// The payload of "settings:changed": a stored setting and its value.
struct SettingEntry {
  std::string key;
  Json value;
  bool operator==(const SettingEntry&) const = default;
};
inline auto json_record(json::Tag<SettingEntry>) {
  return json::record<SettingEntry>("SettingEntry", json::field("key", &SettingEntry::key),
                                    json::field("value", &SettingEntry::value));
}

struct PdfTextPageInput {
  int64_t page_index = 0;
  std::string text;
  bool operator==(const PdfTextPageInput&) const = default;
};
inline auto json_record(json::Tag<PdfTextPageInput>) {
  return json::record<PdfTextPageInput>("PdfTextPageInput",
                                        json::field("page_index", &PdfTextPageInput::page_index),
                                        json::field("text", &PdfTextPageInput::text));
}

struct ExportFile {
  std::string file_name;
  std::string data_base64;
  bool operator==(const ExportFile&) const = default;
};
inline auto json_record(json::Tag<ExportFile>) {
  return json::record<ExportFile>("ExportFile", json::field("fileName", &ExportFile::file_name),
                                  json::field("dataBase64", &ExportFile::data_base64));
}

struct ChosenAlternative {
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<double> unit_price;
  std::optional<std::string> currency;
  std::optional<double> qty;
  std::optional<std::string> item_no;
  std::optional<std::string> description;
  bool operator==(const ChosenAlternative&) const = default;
};
inline auto json_record(json::Tag<ChosenAlternative>) {
  using R = ChosenAlternative;
  using json::field;
  return json::record<R>("ChosenAlternative", field("name", &R::name), field("manufacturer", &R::manufacturer),
                         field("unitPrice", &R::unit_price), field("currency", &R::currency), field("qty", &R::qty),
                         field("itemNo", &R::item_no), field("description", &R::description));
}

// The document header of the project, stored compact in `meta` under
// "document". Every field has a default.
struct ProjectDocument {
  std::string address;
  std::string project_no;
  std::string property_no;
  std::string document_no;
  std::string status = "for_approval";
  std::vector<DocumentRevision> revisions;
  bool operator==(const ProjectDocument&) const = default;

  std::string to_json() const { return json::to_text(*this); }
};
inline auto json_record(json::Tag<ProjectDocument>) {
  using R = ProjectDocument;
  using json::field;
  return json::record<R>("ProjectDocument", field("address", &R::address).or_default(),
                         field("project_no", &R::project_no).or_default(),
                         field("property_no", &R::property_no).or_default(),
                         field("document_no", &R::document_no).or_default(),
                         field("status", &R::status).or_value("for_approval"),
                         field("revisions", &R::revisions).or_default());
}

// The scope of a catalog price edit; the argument spells "thisProject" and
// "everywhere", log lines "ThisProject" and "Everywhere".
enum class PriceEditScope { ThisProject, Everywhere };
inline auto json_enum(json::Tag<PriceEditScope>) {
  return json::enumeration<PriceEditScope>(
      "PriceEditScope", {{PriceEditScope::ThisProject, "thisProject"}, {PriceEditScope::Everywhere, "everywhere"}});
}
std::string_view log_name(PriceEditScope scope);

enum class RefPosition { Before, After };
inline auto json_enum(json::Tag<RefPosition>) {
  return json::enumeration<RefPosition>("RefPosition", {{RefPosition::Before, "before"}, {RefPosition::After, "after"}});
}

// How reference codes are formed: room code or not, where the counter
// stands, the separator and the digit count (0 to 255).
struct RefFormat {
  bool room_code = false;
  RefPosition position = RefPosition::Before;
  std::string separator;
  uint8_t digits = 0;
  bool operator==(const RefFormat&) const = default;
};
inline auto json_record(json::Tag<RefFormat>) {
  using R = RefFormat;
  return json::record<R>("RefFormat", json::field("room_code", &R::room_code), json::field("position", &R::position),
                         json::field("separator", &R::separator), json::field("digits", &R::digits));
}

}  // namespace mosk::records
