/*
 * Recognises an image's format from its leading bytes and picks the reader for it. read_dimensions
 * and decode both begin with require_format; the former reads PNG and GIF sizes here and asks the
 * format's own helper for the others, while decode delegates throughout. The detail functions are
 * shared with format readers: decode_bmp, for one, calls check_size before make_image, so an
 * oversized picture is refused before its pixels take memory.
 */
#include "images/codec.h"

#include <cstring>
#include <string>

#include "images/formats.h"
#include "util/big_buffer.h"

namespace mosk::images {

namespace detail {

void check_size(const char* format, uint64_t w, uint64_t h, uint64_t max_pixels) {
  if (w == 0 || h == 0)
    throw ImageError(ImageError::Kind::Corrupt,
                     std::string(format) + " image has a zero width or height");
  // Both sides are held to 32 bits before the multiplication, so the 64-bit product can't wrap
  // past the limit.
  if (w > UINT32_MAX || h > UINT32_MAX || w * h > max_pixels)
    throw ImageError(ImageError::Kind::TooLarge,
                     std::string(format) + " image of " + std::to_string(w) + "×" +
                         std::to_string(h) + " pixels exceeds the limit of " +
                         std::to_string(max_pixels) + " pixels");
}

Image make_image(uint32_t w, uint32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  // Widening the first factor makes the whole product size_t; 40000 x 40000 x 4 is 6.4 billion and
  // wouldn't fit in 32 bits.
  img.rgba = zeroed_bytes(size_t{w} * h * 4);
  return img;
}

void fail_corrupt(const char* format, const std::string& why) {
  throw ImageError(ImageError::Kind::Corrupt, std::string("cannot decode ") + format + ": " + why);
}

}  // namespace detail

namespace {

bool starts_with(std::span<const uint8_t> d, const char* magic, size_t n, size_t at = 0) {
  // The length test comes first, so data too short for the signature simply doesn't match.
  return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

uint32_t be32(const uint8_t* p) {
  // Most significant byte first, as PNG stores its numbers: 00 00 01 00 is 256.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

ImageFormat require_format(std::span<const uint8_t> data) {
  auto f = sniff_format(data);
  // Empty data matches no signature, so it ends up here too and gets its own message.
  if (!f)
    throw ImageError(ImageError::Kind::UnknownFormat,
                     data.empty() ? "no image data" : "unrecognised image format");
  return *f;
}

}  // namespace

const char* format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Webp: return "WebP";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
  }
  return "image";
}

std::optional<ImageFormat> sniff_format(std::span<const uint8_t> d) {
  if (starts_with(d, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (starts_with(d, "\xff\xd8\xff", 3)) return ImageFormat::Jpeg;
  // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped.
  if (starts_with(d, "RIFF", 4) && starts_with(d, "WEBP", 4, 8)) return ImageFormat::Webp;
  if (starts_with(d, "GIF87a", 6) || starts_with(d, "GIF89a", 6)) return ImageFormat::Gif;
  // Two letters are a weak signature; 18 bytes also guarantee that the info header size at offset
  // 14 is present.
  if (starts_with(d, "BM", 2) && d.size() >= 18) return ImageFormat::Bmp;
  return std::nullopt;
}

namespace {

Dimensions read_declared_dimensions(std::span<const uint8_t> data, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      // The IHDR chunk must come first: length, "IHDR", width, height.
      if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        detail::fail_corrupt("PNG", "missing IHDR header");
      // The 8-byte signature, the chunk length and the chunk type put the width at 16 and the
      // height at 20.
      return {be32(data.data() + 16), be32(data.data() + 20)};
    case ImageFormat::Jpeg: return detail::jpeg_dimensions(data);
    case ImageFormat::Webp: return detail::webp_dimensions(data);
    case ImageFormat::Gif:
      if (data.size() < 10) detail::fail_corrupt("GIF", "truncated header");
      // GIF stores its sizes low byte first: 40 01 is 0x0140, or 320.
      return {uint32_t(data[6] | (data[7] << 8)), uint32_t(data[8] | (data[9] << 8))};
    case ImageFormat::Bmp: return detail::bmp_dimensions(data);
  }
  throw ImageError(ImageError::Kind::UnknownFormat, "unrecognised image format");
}

}  // namespace

// An image without a pixel is no image: a header that says 0 x 0 was once
// stored, and then every use of it failed.
Dimensions read_dimensions(std::span<const uint8_t> data) {
  const ImageFormat format = require_format(data);
  const Dimensions d = read_declared_dimensions(data, format);
  // The helpers may return a zero side, as bmp_dimensions does, so the test sits here for all
  // formats.
  if (d.width == 0 || d.height == 0)
    detail::fail_corrupt(format_name(format), "the header declares " + std::to_string(d.width) + " x " +
                                                  std::to_string(d.height) + " pixels");
  return d;
}

Image decode(std::span<const uint8_t> data, uint64_t max_pixels) {
  switch (require_format(data)) {
    case ImageFormat::Png: return detail::decode_png(data, max_pixels);
    case ImageFormat::Jpeg: return detail::decode_jpeg(data, max_pixels);
    case ImageFormat::Webp: return detail::decode_webp(data, max_pixels);
    case ImageFormat::Gif: return detail::decode_gif(data, max_pixels);
    case ImageFormat::Bmp: return detail::decode_bmp(data, max_pixels);
  }
  throw ImageError(ImageError::Kind::UnknownFormat, "unrecognised image format");
}

}  // namespace mosk::images
