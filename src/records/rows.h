#pragma once
// Rows of the project's tables that two areas answer with: an image as an
// import stores it (also the library's copy of a clipping's image), and a
// board item (also a refreshed widget). A row that one area alone answers
// with is declared in that area, beside the operations that read it. Every
// key is always written, none as null; a column holding JSON text is
// written as a string.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// An image as stored by an import.
struct ImportedImage {
  std::string hash;
  std::string mime;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImportedImage&) const = default;
};
inline auto json_record(json::Tag<ImportedImage>) {
  using R = ImportedImage;
  return json::record<R>("ImportedImage",
      json::field("hash", &R::hash),
      json::field("mime", &R::mime),
      json::field("width", &R::width),
      json::field("height", &R::height));
}

// `data` is the stored JSON text, written as a string.
struct BoardItem {
  std::string id;
  std::string board_id;
  std::string type;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int64_t z_index = 0;
  double rotation = 0;
  std::string data;
  std::optional<std::string> parent_id;
  double child_order = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> render_quality;
  std::optional<std::string> layer_id;
  bool operator==(const BoardItem&) const = default;
};
inline auto json_record(json::Tag<BoardItem>) {
  using R = BoardItem;
  return json::record<R>("BoardItem",
      json::field("id", &R::id),
      json::field("board_id", &R::board_id),
      json::field("type", &R::type),
      json::field("x", &R::x),
      json::field("y", &R::y),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("z_index", &R::z_index),
      json::field("rotation", &R::rotation),
      json::field("data", &R::data),
      json::field("parent_id", &R::parent_id),
      json::field("child_order", &R::child_order),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("render_quality", &R::render_quality),
      json::field("layer_id", &R::layer_id));
}

}  // namespace mosk::records

// Read and written once, in records/rows_instances.cpp.
#define MOSK_ROWS_RECORDS(X)      \
  X(mosk::records::ImportedImage) \
  X(mosk::records::BoardItem)
MOSK_ROWS_RECORDS(MOSK_JSON_RECORD_EXTERN)
