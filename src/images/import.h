#pragma once
// Bringing outside bytes into the image store: the media type from a file
// name, the size limit, and measuring and keying the bytes. The commands
// (images/commands.cpp) read the file or data URL, store the row and start
// the cut-out job.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/data_url.h"
#include "records/rows.h"

namespace mosk::images {

// Imports (and reads to base64) are limited to 50 MiB, as uploads are;
// exactly this many bytes is accepted.
inline constexpr uint64_t kImportLimit = dispatch::data_url::kLimit;

// "image/jpeg" for ".jpg"/".jpeg", and "image/png", "image/gif",
// "image/bmp", "image/webp": the text after the path's last "." (the whole
// path without one), compared without ASCII case. None for anything else.
std::optional<std::string> mime_from_extension(std::string_view path);

// Key and size of the bytes: the SHA-256 and the width and height from the
// header alone (upright for turned JPEGs). Throws AppError Invalid "Cannot
// decode image: ..." for content that is no PNG, JPEG, GIF, BMP or WebP, or
// whose header cannot be read.
records::ImportedImage measure(std::string_view bytes, std::string mime);

}  // namespace mosk::images
