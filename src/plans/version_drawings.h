#pragma once
// The file of a drawing in one version (an image or a multi-page PDF, kept
// by hash in the image store) and the cache of its rendered pages. At most
// one live version drawing per (version, drawing) pair; attaching again
// replaces the file in place and empties the page cache. Pins and markup
// name their page by version, drawing and index, never by a page row, so
// the cache can be dropped and rebuilt freely.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::plans {

// The file that shows a drawing in one version.
struct VersionDrawing {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  std::string asset_hash;
  std::string source_format;
  int64_t page_count = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const VersionDrawing&) const = default;
};
inline auto json_record(json::Tag<VersionDrawing>) {
  using R = VersionDrawing;
  return json::record<R>("VersionDrawing",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("assetHash", &R::asset_hash),
      json::field("sourceFormat", &R::source_format),
      json::field("pageCount", &R::page_count),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The cached raster of one page of a version drawing.
struct DrawingPage {
  std::string id;
  std::string version_drawing_id;
  int64_t page_index = 0;
  std::optional<std::string> render_hash;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::string created_at;
  std::string updated_at;
  bool operator==(const DrawingPage&) const = default;
};
inline auto json_record(json::Tag<DrawingPage>) {
  using R = DrawingPage;
  return json::record<R>("DrawingPage",
      json::field("id", &R::id),
      json::field("versionDrawingId", &R::version_drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("renderHash", &R::render_hash),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The version's live version drawings, by created_at.
std::vector<VersionDrawing> list_version_drawings(db::Connection& conn, std::string_view version_id);
// The live version drawing of the pair, or none.
std::optional<VersionDrawing> get_version_drawing(db::Connection& conn, std::string_view version_id,
                                                  std::string_view drawing_id);

// Inserts the pair's version drawing ("insert" logged) or, when a live one
// exists, replaces its file fields and removes its page rows ("update"
// logged; id and created_at stay). AppError Invalid "unknown source_format:
// X" unless "image" or "pdf" exactly, "page_count must be >= 1". Unknown
// version or drawing ids fail on the foreign key; a pair whose version
// drawing was deleted fails on the unique pair (db::SqliteError).
VersionDrawing attach_version_drawing(dispatch::Write& w, std::string_view version_id, std::string_view drawing_id,
                                      std::string_view asset_hash, std::string_view source_format,
                                      int64_t page_count);

// Every page row of the version drawing (whatever its state), by index.
std::vector<DrawingPage> list_drawing_pages(db::Connection& conn, std::string_view version_drawing_id);

// Records the raster of one page: updates the (version drawing, index) row
// or inserts it; a none clears a stored value. Writes no log and leaves
// meta alone. AppError Invalid "page_index must be >= 0"; an unknown version
// drawing id fails on the foreign key.
DrawingPage set_drawing_page(db::Connection& conn, std::string_view version_drawing_id, int64_t page_index,
                             const std::optional<std::string>& render_hash, std::optional<int64_t> width,
                             std::optional<int64_t> height, const std::string& now);

}  // namespace mosk::plans

// Read and written once, in plans/version_drawings.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::plans::VersionDrawing)
MOSK_JSON_RECORD_EXTERN(mosk::plans::DrawingPage)
