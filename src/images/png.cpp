#include <png.h>

#include <cstring>

#include "images/formats.h"

namespace mosk::images {

namespace {

// png_image holds libpng state between begin and finish; release it on every path.
struct PngImage {
  png_image img;
  PngImage() {
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&img); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t format) {
  if (w == 0 || h == 0 || pixels == nullptr)
    throw ImageError(ImageError::Kind::Invalid, "cannot encode PNG: empty image");
  PngImage p;
  p.img.width = w;
  p.img.height = h;
  p.img.format = format;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&p.img, nullptr, &size, 0, pixels, 0, nullptr))
    throw ImageError(ImageError::Kind::Invalid, std::string("cannot encode PNG: ") + p.img.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&p.img, out.data(), &size, 0, pixels, 0, nullptr))
    throw ImageError(ImageError::Kind::Invalid, std::string("cannot encode PNG: ") + p.img.message);
  out.resize(size);
  return out;
}

}  // namespace

namespace detail {

Image decode_png(std::span<const uint8_t> data, uint64_t max_pixels) {
  PngImage p;
  if (!png_image_begin_read_from_memory(&p.img, data.data(), data.size()))
    fail_corrupt("PNG", p.img.message);
  check_size("PNG", p.img.width, p.img.height, max_pixels);
  p.img.format = PNG_FORMAT_RGBA;
  Image out = make_image(p.img.width, p.img.height);
  if (!png_image_finish_read(&p.img, nullptr, out.rgba.data(), 0, nullptr))
    fail_corrupt("PNG", p.img.message);
  return out;
}

}  // namespace detail

std::vector<uint8_t> encode_png_rgba(const uint8_t* rgba, uint32_t width, uint32_t height) {
  return encode(rgba, width, height, PNG_FORMAT_RGBA);
}

std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, uint32_t width, uint32_t height) {
  return encode(rgb, width, height, PNG_FORMAT_RGB);
}

}  // namespace mosk::images
