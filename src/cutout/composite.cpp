/*
 * Joins RGB pixels and a one-byte-per-pixel mask into a PNG whose transparency has a softened
 * edge. cutout_png runs the steps in order: merge, feather, encode. The first two tolerate buffers
 * shorter than the dimensions promise, and cutout_png turns such a shortfall into an exception
 * before encoding.
 */
#include "cutout/composite.h"

#include <algorithm>

#include "images/codec.h"

namespace mosk::cutout::composite {

std::vector<uint8_t> merge_alpha(const uint8_t* rgb, size_t rgb_size, const uint8_t* mask,
                                 size_t mask_size, uint32_t width, uint32_t height) {
  // The shortest input sets the count, so nothing is read past its end: a 2 by 2 image with 9 RGB
  // bytes yields 3 pixels. Widening width first keeps the product out of 32-bit arithmetic.
  size_t n = std::min({size_t{width} * height, rgb_size / 3, mask_size});
  std::vector<uint8_t> out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    out[4 * i] = rgb[3 * i];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i + 2];
    out[4 * i + 3] = mask[i];
  }
  return out;
}

std::vector<float> alpha_plane(const std::vector<uint8_t>& rgba) {
  std::vector<float> a(rgba.size() / 4);
  for (size_t i = 0; i < a.size(); ++i) a[i] = float(rgba[4 * i + 3]);
  return a;
}

void feather_alpha(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  if (width < 3 || height < 3) return;
  const std::vector<float> a = alpha_plane(rgba);
  const size_t w = width;
  if (a.size() < w * height) return;
  // Sums read from the untouched copy while results go to this one; blurring in place would feed
  // smoothed values into later pixels. The outermost rows and columns keep their alpha.
  std::vector<float> b = a;
  for (size_t y = 1; y + 1 < height; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      const float* up = &a[(y - 1) * w + x];
      const float* mid = &a[y * w + x];
      const float* down = &a[(y + 1) * w + x];
      // The weights 1 2 1, 2 4 2, 1 2 1 add up to 16, hence the factor 1/16. A lone 255 among
      // zeros becomes 63.75, stored as 63.
      float v = (up[-1] + 2 * up[0] + up[1] + 2 * mid[-1] + 4 * mid[0] + 2 * mid[1] + down[-1] +
                 2 * down[0] + down[1]) *
                0.0625f;
      b[y * w + x] = std::clamp(v, 0.0f, 255.0f);
    }
  for (size_t i = 0; i < b.size(); ++i) rgba[4 * i + 3] = uint8_t(b[i]);
}

std::vector<uint8_t> cutout_png(const uint8_t* rgb, size_t rgb_size, const uint8_t* mask, size_t mask_size,
                                uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba = merge_alpha(rgb, rgb_size, mask, mask_size, width, height);
  feather_alpha(rgba, width, height);
  // The encoder receives only a pointer and the dimensions, so a short buffer has to be caught
  // here.
  if (rgba.size() / 4 < size_t{width} * height)
    throw images::ImageError(images::ImageError::Kind::Invalid, "rgba buffer mismatch");
  return images::encode_png_rgba(rgba.data(), width, height);
}

}  // namespace mosk::cutout::composite
