#pragma once
// A product photograph for the image benchmarks: a brown block over the
// middle quarter of a near-white frame, as a JPEG.
#include <cstdint>
#include <vector>

#include "images/codec.h"

namespace bench_photo {

inline std::vector<uint8_t> product_on_white_jpeg(uint32_t w, uint32_t h, int quality) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3, 245);
  for (uint32_t y = h / 4; y < h * 3 / 4; ++y)
    for (uint32_t x = w / 4; x < w * 3 / 4; ++x) {
      uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
      p[0] = uint8_t(60 + x % 40), p[1] = uint8_t(40 + y % 30), p[2] = 30;
    }
  return mosk::images::encode_jpeg_rgb(rgb.data(), w, h, quality);
}

}  // namespace bench_photo
