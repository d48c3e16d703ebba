#pragma once
// Pictures made in code for the image tests: a deterministic RGBA pattern and
// its encodings in every format the decoders read.
#include <cstdint>
#include <string>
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

// A PNG written sample by sample: `samples` holds the rows as the format
// stores them (16-bit samples big-endian, sub-byte samples packed), without
// filter bytes. `palette` is RGB triples, `trns` the tRNS chunk's bytes
// (alpha per palette entry, or the 16-bit transparent grey / RGB value); no
// gAMA or sRGB chunk is written.
std::vector<uint8_t> png_raw(uint32_t w, uint32_t h, int bit_depth, int colour_type,
                             const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette = {},
                             const std::vector<uint8_t>& trns = {});

// A JPEG of `rgb` with an EXIF block (big-endian TIFF) naming `orientation`
// right after the start marker; `extra_app` more APPn blocks of that many
// bytes each follow it, before the frame header.
std::vector<uint8_t> jpeg_with_exif(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int orientation,
                                    int extra_app = 0, size_t app_size = 0);

// A CMYK JPEG as Adobe software writes it: an Adobe marker, the inks stored
// inverted (255 − ink). `cmyk` holds the real inks, 4 bytes per pixel.
std::vector<uint8_t> jpeg_adobe_cmyk(const std::vector<uint8_t>& cmyk, uint32_t w, uint32_t h);

// Lossy WebP: plain (a "VP8 " chunk) or, with alpha, extended ("VP8X").
std::vector<uint8_t> webp_lossy(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool with_alpha);

// Scenes for the cut-out rules, as RGB: a dark, shaded object (an ellipse
// over about a quarter of the frame) on a white background; the same object
// on a busy, multicoloured background; thin black lines every 10 pixels on
// white (a plan); one light colour all over.
std::vector<uint8_t> object_on_white(uint32_t w, uint32_t h);
std::vector<uint8_t> object_on_busy(uint32_t w, uint32_t h);
std::vector<uint8_t> line_drawing(uint32_t w, uint32_t h);
std::vector<uint8_t> plain_rgb(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b);
// An RGB buffer as PNG bytes in a string (what the stores hold).
std::string png_of_rgb(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h);

inline const uint8_t kGifPalette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 200, 0}, {10, 20, 250}};

}  // namespace mosk::images::testing
