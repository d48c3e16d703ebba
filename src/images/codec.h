#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "images/image.h"

namespace mosk::images {

enum class ImageFormat { Png, Jpeg, Webp, Gif, Bmp };

const char* format_name(ImageFormat f);

// The format named by the first bytes of `data`, or none.
std::optional<ImageFormat> sniff_format(std::span<const uint8_t> data);

struct Dimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Refuses pictures whose declared width × height exceeds this before any
// pixel memory is taken. 100 megapixels is 400 MB as RGBA.
inline constexpr uint64_t kDefaultMaxPixels = 100'000'000;

// Width and height from the header alone, without decoding pixels; for a
// JPEG whose EXIF orientation turns it a quarter, the upright size.
// Throws ImageError for an unknown format or an unreadable header.
Dimensions read_dimensions(std::span<const uint8_t> data);

// Decodes PNG, JPEG, WebP, GIF (first frame) or BMP, recognised by content,
// turned upright by a JPEG's EXIF orientation, with the source colour layout
// noted (image.h).
// Throws ImageError: UnknownFormat, Corrupt (truncated or damaged data),
// Unsupported (a variant we do not read), TooLarge (declared pixel count
// over `max_pixels`, checked before allocating).
Image decode(std::span<const uint8_t> data, uint64_t max_pixels = kDefaultMaxPixels);

// How hard the PNG encoder compresses. Either way the filtered rows are
// deflated in bands on a few threads into one zlib stream, and the same
// pixels always give the same bytes.
enum class PngEffort {
  Default,  // libpng's defaults: zlib's default level, adaptive filters
  Fast,     // zlib level 1, the Up filter: about a twentieth of the time,
            // ~25 % more bytes
};

// PNG of 8-bit RGBA or RGB pixels, tagged sRGB.
std::vector<uint8_t> encode_png_rgba(const uint8_t* rgba, uint32_t width, uint32_t height,
                                     PngEffort effort = PngEffort::Default);
std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, uint32_t width, uint32_t height);
// Baseline JPEG of 8-bit RGB pixels; quality 1..100.
std::vector<uint8_t> encode_jpeg_rgb(const uint8_t* rgb, uint32_t width, uint32_t height,
                                     int quality);

}  // namespace mosk::images
