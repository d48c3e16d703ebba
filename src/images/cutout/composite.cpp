#include "images/cutout/composite.h"

#include <algorithm>

#include "images/codec.h"
#include "util/big_buffer.h"
#include "util/parallel.h"

namespace mosk::cutout::composite {

std::vector<uint8_t> merge_alpha(const uint8_t* rgb, size_t rgb_size, const uint8_t* mask,
                                 size_t mask_size, uint32_t width, uint32_t height) {
  size_t n = std::min({size_t{width} * height, rgb_size / 3, mask_size});
  std::vector<uint8_t> out = zeroed_bytes(n * 4);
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

namespace {

// The feathering of the interior alphas of `rgba` from `a`, the alphas
// before feathering (one byte per pixel, width × height of them).
void feather_from(const uint8_t* a, uint8_t* rgba, uint32_t width, uint32_t height) {
  const size_t w = width;
  parallel_rows(height - 2, w * height * 4, [&](size_t r0, size_t r1) {
    for (size_t y = r0 + 1; y < r1 + 1; ++y) {
      const uint8_t* up = &a[(y - 1) * w];
      const uint8_t* mid = &a[y * w];
      const uint8_t* down = &a[(y + 1) * w];
      uint8_t* out = rgba + y * w * 4 + 3;
      for (size_t x = 1; x + 1 < w; ++x) {
        unsigned sum = up[x - 1] + 2u * up[x] + up[x + 1] + 2u * mid[x - 1] + 4u * mid[x] + 2u * mid[x + 1] +
                       down[x - 1] + 2u * down[x] + down[x + 1];
        out[x * 4] = uint8_t(sum >> 4);
      }
    }
  });
}

}  // namespace

void feather_alpha(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  if (width < 3 || height < 3) return;
  const size_t w = width;
  if (rgba.size() / 4 < w * height) return;
  // The kernel's weights sum to 16, so the float sum × 0.0625 of the
  // definition is exact: integer sums shifted by 4 give the same bytes, read
  // from a byte copy of the alphas instead of two float planes.
  std::vector<uint8_t> a = zeroed_bytes(w * height);
  for (size_t i = 0; i < a.size(); ++i) a[i] = rgba[4 * i + 3];
  feather_from(a.data(), rgba.data(), width, height);
}

std::vector<uint8_t> cutout_rgba(std::vector<uint8_t>&& rgb, std::vector<uint8_t>&& mask, uint32_t width,
                                 uint32_t height) {
  const size_t n = size_t{width} * height;
  if (n == 0 || rgb.size() / 3 < n || mask.size() < n) {
    // Short buffers: the plain merge covers what there is, and the caller
    // sees the short result.
    std::vector<uint8_t> rgba = merge_alpha(rgb.data(), rgb.size(), mask.data(), mask.size(), width, height);
    rgb = {};
    mask = {};
    feather_alpha(rgba, width, height);
    return rgba;
  }
  // The colours spread out in their own buffer, from the last pixel back so
  // that no pixel is overwritten before it is read; a buffer made with room
  // for four bytes a pixel grows without a second picture in memory. The
  // mask is the alpha plane before feathering, so feathering reads it
  // rather than a copy.
  std::vector<uint8_t> rgba = std::move(rgb);
  rgba.resize(n * 4);
  uint8_t* p = rgba.data();
  for (size_t i = n; i-- > 0;) {
    const uint8_t r = p[3 * i], g = p[3 * i + 1], b = p[3 * i + 2];
    p[4 * i] = r;
    p[4 * i + 1] = g;
    p[4 * i + 2] = b;
    p[4 * i + 3] = mask[i];
  }
  if (width >= 3 && height >= 3) feather_from(mask.data(), p, width, height);
  mask = {};
  return rgba;
}

std::vector<uint8_t> cutout_png(std::vector<uint8_t>&& rgb, std::vector<uint8_t>&& mask, uint32_t width,
                                uint32_t height) {
  std::vector<uint8_t> rgba = cutout_rgba(std::move(rgb), std::move(mask), width, height);
  if (rgba.size() / 4 < size_t{width} * height)
    throw images::ImageError(images::ImageError::Kind::Invalid, "rgba buffer mismatch");
  return images::encode_png_rgba(rgba.data(), width, height);
}

}  // namespace mosk::cutout::composite
