#pragma once
// Pictures made in code for the image tests: a deterministic RGBA pattern and
// its encodings in every format the decoders read.
#include <cstdint>
#include <vector>

namespace mosk::images::testing {

// A pattern whose every pixel differs from its neighbours.
std::vector<uint8_t> pattern_rgba(uint32_t w, uint32_t h, bool with_alpha);

std::vector<uint8_t> webp_lossless(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
// First frame is `w` × `h` with a 4-colour palette; index 3 is transparent
// when `transparent` is set. Pixel (x, y) has index (x + 2y) % 4.
// A second frame (all index 1, offset by one pixel) follows when `two_frames`.
std::vector<uint8_t> gif_four_colours(uint32_t w, uint32_t h, bool transparent, bool two_frames = false,
                                      bool interlaced = false);
// 8-bit paletted BMP: pixel (x, y) has palette index (x + y) % 3 of kGifPalette.
std::vector<uint8_t> bmp_paletted(uint32_t w, uint32_t h);
// Uncompressed BMP with a 40-byte header, 24 or 32 bits per pixel, bottom-up
// unless `top_down`.
std::vector<uint8_t> bmp(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int bpp,
                         bool top_down);

inline const uint8_t kGifPalette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 200, 0}, {10, 20, 250}};

}  // namespace mosk::images::testing
