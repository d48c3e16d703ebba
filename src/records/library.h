#pragma once
// Records of the product library's clippings and maintenance runs: the
// clippings and their galleries as the interface lists them, an image copied
// from the library into the project, and what filing unfiled products did.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/rows.h"

namespace mosk::records {

namespace json = mosk::json;

// One clipping of the library's inbox as the interface lists it; `data` is
// the stored JSON text, written as a string.
struct Pin {
  std::string id;
  std::string kind;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> image_url;
  std::optional<std::string> image_hash;
  std::string data;
  std::optional<std::string> consumed_at;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Pin&) const = default;
};
inline auto json_record(json::Tag<Pin>) {
  using R = Pin;
  using json::field;
  return json::record<R>("Pin", field("id", &R::id), field("kind", &R::kind), field("url", &R::url),
                         field("title", &R::title), field("image_url", &R::image_url),
                         field("image_hash", &R::image_hash), field("data", &R::data),
                         field("consumed_at", &R::consumed_at), field("created_at", &R::created_at),
                         field("updated_at", &R::updated_at));
}

// One image of a clipping's gallery; position 0 is the main image.
struct PinImage {
  std::string pin_id;
  std::string hash;
  int32_t position = 0;
  std::optional<std::string> source_url;
  std::string downloaded_at;
  int32_t retry_count = 0;
  bool operator==(const PinImage&) const = default;
};
inline auto json_record(json::Tag<PinImage>) {
  using R = PinImage;
  using json::field;
  return json::record<R>("PinImage", field("pin_id", &R::pin_id), field("hash", &R::hash),
                         field("position", &R::position), field("source_url", &R::source_url),
                         field("downloaded_at", &R::downloaded_at), field("retry_count", &R::retry_count));
}


// An image of the library copied into the project: the same four values as
// an imported one.
using CopiedImage = ImportedImage;

// What filing the project's unfiled products into the library did; each
// error is [product id, error text].
struct ProductsBackfillReport {
  bool library_open = false;
  int64_t filed = 0;
  int64_t skipped = 0;
  int64_t failed = 0;
  std::vector<std::vector<std::string>> errors;
  bool operator==(const ProductsBackfillReport&) const = default;
};
inline auto json_record(json::Tag<ProductsBackfillReport>) {
  using R = ProductsBackfillReport;
  return json::record<R>("ProductsBackfillReport", json::field("library_open", &R::library_open),
                         json::field("filed", &R::filed), json::field("skipped", &R::skipped),
                         json::field("failed", &R::failed), json::field("errors", &R::errors));
}

}  // namespace mosk::records

// Read and written once, in records/library_instances.cpp.
#define MOSK_LIBRARY_RECORDS(X) \
  X(mosk::records::Pin) \
  X(mosk::records::PinImage) \
  X(mosk::records::ProductsBackfillReport)
MOSK_LIBRARY_RECORDS(MOSK_JSON_RECORD_EXTERN)
