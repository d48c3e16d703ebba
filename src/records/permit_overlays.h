#pragma once
// Records of the markup over permit PDF attachments: overlay elements and the
// drawing scale of a page. All keys are snake_case. The layers' record is
// OverlayLayerRow (rows.h).
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// One element of the markup drawn over a page of an attachment. `data` is the
// element's content as the interface sent it (JSON text, kept as a string);
// `layer_id` is none only on rows from before layers existed.
struct ByggesakOverlayElement {
  std::string id;
  std::string attachment_id;
  int64_t page_index = 0;
  std::string type;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int64_t z_index = 0;
  double rotation = 0;
  std::string data;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> layer_id;
  bool operator==(const ByggesakOverlayElement&) const = default;
};
inline auto json_record(json::Tag<ByggesakOverlayElement>) {
  using R = ByggesakOverlayElement;
  return json::record<R>("ByggesakOverlayElement", json::field("id", &R::id),
                         json::field("attachment_id", &R::attachment_id), json::field("page_index", &R::page_index),
                         json::field("type", &R::type), json::field("x", &R::x), json::field("y", &R::y),
                         json::field("width", &R::width), json::field("height", &R::height),
                         json::field("z_index", &R::z_index), json::field("rotation", &R::rotation),
                         json::field("data", &R::data), json::field("created_at", &R::created_at),
                         json::field("updated_at", &R::updated_at), json::field("layer_id", &R::layer_id));
}

// The drawing scale of one page of an attachment: real-world units per unit
// on the printed page (200 for 1:200).
struct ByggesakPageScale {
  std::string id;
  std::string attachment_id;
  int64_t page_index = 0;
  double ratio = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ByggesakPageScale&) const = default;
};
inline auto json_record(json::Tag<ByggesakPageScale>) {
  using R = ByggesakPageScale;
  return json::record<R>("ByggesakPageScale", json::field("id", &R::id),
                         json::field("attachment_id", &R::attachment_id), json::field("page_index", &R::page_index),
                         json::field("ratio", &R::ratio), json::field("created_at", &R::created_at),
                         json::field("updated_at", &R::updated_at));
}

}  // namespace mosk::records

// Read and written once, in records/permit_overlays_instances.cpp.
#define MOSK_PERMIT_OVERLAYS_RECORDS(X) \
  X(mosk::records::ByggesakOverlayElement) \
  X(mosk::records::ByggesakPageScale)
MOSK_PERMIT_OVERLAYS_RECORDS(MOSK_JSON_RECORD_EXTERN)
