/*
 * Encodes 8-bit pixel rows into a PNG held in memory. The public function creates libpng's structs
 * and the row pointers, then an inner function makes the writing calls under one setjmp, with the
 * output gathered by a callback. A holder struct owned by the outer frame frees the libpng structs
 * on return and on a throw alike.
 */
#include "support/libpng_reference.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace mosk::testing {

namespace {

// libpng requires that its error handler never return, so this jumps to the setjmp in write(),
// which then reports false.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// The vector needs no flushing, but the callback must exist: given null, libpng falls back to a
// flush that treats the io pointer as a FILE*.
void flush(png_structp) {}

void on_warning(png_structp, png_const_charp) {}

// What libpng's longjmp must not skip lives outside the frame setjmp marks.
struct Writing {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  ~Writing() { png_destroy_write_struct(&png, &info); }
};

bool write(Writing& wr, uint32_t w, uint32_t h, int channels) {
  if (setjmp(png_jmpbuf(wr.png))) return false;
  png_set_write_fn(wr.png, &wr.out, append, flush);
  png_set_IHDR(wr.png, wr.info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(wr.png, wr.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(wr.png, wr.info);
  png_write_image(wr.png, wr.rows.data());
  png_write_end(wr.png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> libpng_default_png(const uint8_t* pixels, uint32_t w, uint32_t h, int channels) {
  Writing wr;
  wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (wr.png) wr.info = png_create_info_struct(wr.png);
  if (!wr.info) throw std::runtime_error("libpng: out of memory");
  wr.rows.resize(h);
  // Row y starts at byte y * w * channels: with w 4 and 3 channels, row 2 starts at 24. The size_t
  // factor comes first so the product is not computed in 32 bits.
  for (uint32_t y = 0; y < h; ++y)
    wr.rows[y] = const_cast<png_bytep>(pixels) + size_t{y} * w * size_t(channels);
  if (!write(wr, w, h, channels)) throw std::runtime_error("libpng could not write the picture");
  return std::move(wr.out);
}

}  // namespace mosk::testing
