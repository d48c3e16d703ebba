#pragma once
// Small records that commands take as arguments (read from parsed values).
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// Each setting: absent leaves it, null clears it, a value sets it.
struct FieldDefClearable {
  json::Tristate<std::string> unit;
  json::Tristate<double> tolerance_pct;
  bool operator==(const FieldDefClearable&) const = default;
};
inline auto json_record(json::Tag<FieldDefClearable>) {
  using R = FieldDefClearable;
  return json::record<R>("FieldDefClearable", json::field("unit", &R::unit),
                         json::field("tolerancePct", &R::tolerance_pct));
}

struct LibrarySelection {
  std::string product_id;
  std::string product_name;
  bool operator==(const LibrarySelection&) const = default;
};
inline auto json_record(json::Tag<LibrarySelection>) {
  using R = LibrarySelection;
  return json::record<R>("LibrarySelection", json::field("productId", &R::product_id),
                         json::field("productName", &R::product_name));
}
}  // namespace mosk::records
// A selection with a key given twice is an error, as an argument too.
template <>
inline constexpr bool mosk::json::kArgumentRefusesRepeatedKeys<mosk::records::LibrarySelection> = true;
namespace mosk::records {

struct PdfTextPageInput {
  int64_t page_index = 0;
  std::string text;
  bool operator==(const PdfTextPageInput&) const = default;
};
inline auto json_record(json::Tag<PdfTextPageInput>) {
  using R = PdfTextPageInput;
  return json::record<R>("PdfTextPageInput", json::field("page_index", &R::page_index),
                         json::field("text", &R::text));
}

// One file of a permit export bundle.
struct ExportFile {
  std::string file_name;
  std::string data_base64;
  bool operator==(const ExportFile&) const = default;
};
inline auto json_record(json::Tag<ExportFile>) {
  using R = ExportFile;
  return json::record<R>("ExportFile", json::field("fileName", &R::file_name),
                         json::field("dataBase64", &R::data_base64));
}

}  // namespace mosk::records

// Read and written once, in records/arguments_instances.cpp.
#define MOSK_ARGUMENTS_RECORDS(X) \
  X(mosk::records::FieldDefClearable) \
  X(mosk::records::LibrarySelection) \
  X(mosk::records::PdfTextPageInput) \
  X(mosk::records::ExportFile)
MOSK_ARGUMENTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
