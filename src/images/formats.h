#pragma once
// Per-format readers behind images/codec.h. Each checks the declared size
// against `max_pixels` before it allocates pixel memory.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "images/codec.h"

namespace mosk::images::detail {

Image decode_png(std::span<const uint8_t> data, uint64_t max_pixels);
Image decode_jpeg(std::span<const uint8_t> data, uint64_t max_pixels);
Image decode_webp(std::span<const uint8_t> data, uint64_t max_pixels);
Image decode_gif(std::span<const uint8_t> data, uint64_t max_pixels);
Image decode_bmp(std::span<const uint8_t> data, uint64_t max_pixels);

Dimensions jpeg_dimensions(std::span<const uint8_t> data);
Dimensions webp_dimensions(std::span<const uint8_t> data);
Dimensions bmp_dimensions(std::span<const uint8_t> data);

// The PNG writer (png_write.cpp): 8-bit RGB or RGBA rows, deflated in bands
// on up to `threads` threads; the bytes do not depend on how many ran.
std::vector<uint8_t> encode_png(const uint8_t* pixels, uint32_t w, uint32_t h, int channels, PngEffort effort,
                                size_t threads);

// Throws TooLarge (or Corrupt for a zero side) unless w × h is acceptable.
void check_size(const char* format, uint64_t w, uint64_t h, uint64_t max_pixels);
// An image of w × h pixels with its RGBA buffer allocated (zeroed).
Image make_image(uint32_t w, uint32_t h);

[[noreturn]] void fail_corrupt(const char* format, const std::string& why);

}  // namespace mosk::images::detail
