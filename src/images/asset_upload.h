#pragma once
// An asset the interface uploads as a base64 data URL (a picture placed in a
// presentation, a drawing's source file, a rendered page), stored in the
// image store as it is: its media type as written, its size as the interface
// gives it. Nothing is decoded or checked beyond the URL itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::images {

struct UploadedAsset {
  std::string mime;   // the text between "data:" and ";base64,", as written
  std::string bytes;  // the decoded payload
};

// Reads "data:<media type>;base64,<payload>": "data:" exactly (case-sensitive)
// else AppError Invalid "expected a data: URL"; the first ";base64," after it
// else "expected a base64 data URL"; the payload in strict base64 else
// "invalid base64: " and the decoder's account of the fault. A payload that
// decodes to more than the import limit (50 MiB) is refused before it is
// decoded: "asset is too large (N MB). Limit is 50 MB."
UploadedAsset parse_asset_data_url(std::string_view data_url);

// Parses the URL and stores its bytes with INSERT OR IGNORE (a hash already
// stored keeps its first row); returns the hash. Writes nothing else.
std::string store_asset_data_url(db::Connection& conn, std::string_view data_url, uint32_t width, uint32_t height,
                                 const std::string& now);

}  // namespace mosk::images
