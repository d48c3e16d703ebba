#pragma once
#include <cstdint>
#include <vector>

namespace mosk::images {

// Resamples an interleaved 8-bit buffer of `channels` samples per pixel
// (1..4) from sw × sh to dw × dh with the Lanczos filter of radius 3 (the
// filter widens by the reduction factor when shrinking). Integer weights
// make the result identical on every machine. The same size returns a copy
// of the input. Any zero dimension gives an empty buffer.
std::vector<uint8_t> resize_lanczos3(const uint8_t* src, uint32_t sw, uint32_t sh, int channels,
                                     uint32_t dw, uint32_t dh);
// The same pixels written to `out`, which holds dw × dh × channels bytes
// (for a caller that wants them in a buffer of its own, such as one with
// room to grow). Any zero dimension writes nothing.
void resize_lanczos3_into(const uint8_t* src, uint32_t sw, uint32_t sh, int channels, uint32_t dw, uint32_t dh,
                          uint8_t* out);

// A rectangle of an image, in pixels.
struct PixelWindow {
  uint64_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

// The pixels inside `window` of resize_lanczos3(src, sw, sh, channels, dw,
// dh), byte for byte, computed from the source rows and columns the window
// needs only: a tall or wide picture scaled to cover a small square costs
// the square, not the whole enlarged picture. dw and dh may exceed 32 bits.
// A window outside dw x dh, or any zero dimension, gives an empty buffer.
std::vector<uint8_t> resize_lanczos3_window(const uint8_t* src, uint32_t sw, uint32_t sh, int channels, uint64_t dw,
                                            uint64_t dh, const PixelWindow& window);

// Area averaging: every target pixel is the mean of the source area it
// covers, partial pixels weighted by the share they cover, rounded half up.
// Exact integer arithmetic.
std::vector<uint8_t> resize_area(const uint8_t* src, uint32_t sw, uint32_t sh, int channels,
                                 uint32_t dw, uint32_t dh);

// The largest size inside max_w × max_h with the aspect ratio of w × h:
// each side = round(side × min(max_w / w, max_h / h)), at least 1. Sizes
// already inside are returned unchanged.
struct FitSize {
  uint32_t width;
  uint32_t height;
};
FitSize fit_inside(uint32_t w, uint32_t h, uint32_t max_w, uint32_t max_h);

}  // namespace mosk::images
