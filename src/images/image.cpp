/*
 * Converts pixel buffers between RGBA and RGB, each time into a new buffer, and looks for alpha
 * below 255.
 */
#include "images/image.h"

#include "util/big_buffer.h"

namespace mosk::images {

// The caller must supply 4 * pixels readable bytes; no length is checked here.
std::vector<uint8_t> rgba_to_rgb(const uint8_t* rgba, size_t pixels) {
  std::vector<uint8_t> out = zeroed_bytes(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    out[3 * i] = rgba[4 * i];
    out[3 * i + 1] = rgba[4 * i + 1];
    out[3 * i + 2] = rgba[4 * i + 2];
  }
  return out;
}

// RGB carries no alpha, so each pixel becomes opaque.
std::vector<uint8_t> rgb_to_rgba(const uint8_t* rgb, size_t pixels) {
  std::vector<uint8_t> out = zeroed_bytes(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    out[4 * i] = rgb[3 * i];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i + 2];
    out[4 * i + 3] = 255;
  }
  return out;
}

std::vector<uint8_t> Image::to_rgb() const { return rgba_to_rgb(rgba.data(), pixel_count()); }

// Stops at the first alpha byte below 255; an empty image counts as opaque.
bool Image::has_transparency() const {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

}  // namespace mosk::images
