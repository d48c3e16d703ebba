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
