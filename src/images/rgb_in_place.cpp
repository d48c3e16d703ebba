#include "images/rgb_in_place.h"

#include <algorithm>

#include "util/big_buffer.h"

namespace mosk::images {

std::vector<uint8_t> take_rgb(Image&& img) {
  const size_t n = std::min(img.pixel_count(), img.rgba.size() / 4);
  std::vector<uint8_t> px = std::move(img.rgba);
  img = {};
  // Byte 3i + k comes from 4i + k, never behind it: a forward pass reads
  // every byte before it is overwritten.
  uint8_t* p = px.data();
  for (size_t i = 0; i < n; ++i) {
    p[3 * i] = p[4 * i];
    p[3 * i + 1] = p[4 * i + 1];
    p[3 * i + 2] = p[4 * i + 2];
  }
  px.resize(n * 3);
  release_spare(px);
  return px;
}

}  // namespace mosk::images
