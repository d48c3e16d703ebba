/*
 * Maps a path's extension to a media type, and turns raw image bytes into a record with type, size
 * and hash. The two are independent: measure stores the type it is given without comparing it to
 * the content.
 */
#include "images/import.h"

#include <cstdio>
#include <span>

#include "error/app_error.h"
#include "images/codec.h"
#include "util/ids.h"

namespace mosk::images {

std::optional<std::string> mime_from_extension(std::string_view path) {
  size_t dot = path.rfind('.');
  // "a.b/photo" yields "b/photo", which matches nothing below.
  std::string ext(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "webp") return "image/webp";
  return std::nullopt;
}

records::ImportedImage measure(std::string_view bytes, std::string mime) {
  records::ImportedImage out;
  out.mime = std::move(mime);
  try {
    // Runs before the hash, so unreadable content is rejected without hashing it.
    Dimensions d = read_dimensions(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    out.width = d.width;
    out.height = d.height;
  } catch (const ImageError& e) {
    throw AppError::invalid(std::string("Cannot decode image: ") + e.what());
  }
  out.hash = sha256_hex(bytes);
  return out;
}

}  // namespace mosk::images
