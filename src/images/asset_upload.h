#pragma once
// An asset the interface uploads as a base64 data URL (a picture placed in a
// presentation, a drawing's source file, a rendered page), stored in the
// image store as it is: its media type as written, its size as the interface
// gives it. Nothing is decoded or checked beyond the URL itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/data_url.h"

namespace mosk::images {

// Reads the URL (dispatch::data_url, the asset form's texts) and stores its bytes with INSERT OR IGNORE (a hash already
// stored keeps its first row); returns the hash. Writes nothing else. The bytes are read where they lie, never copied
// on the way to the row (images::insert_image).
std::string store_asset_data_url(db::Connection& conn, const dispatch::data_url::Arg& data_url, uint32_t width,
                                 uint32_t height, const std::string& now);

}  // namespace mosk::images
