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
#include "records/rows.h"

namespace mosk::plans {

using records::DrawingPage;
using records::VersionDrawing;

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
