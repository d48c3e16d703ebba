/*
 * Decodes PNG data to 8-bit RGBA with libpng and passes RGB or RGBA pixels on to
 * detail::encode_png. decode_png reads from memory through read_from_memory, checks the size, then
 * sets up transforms that bring the different colour types to one row layout before reading the
 * pixels. An error in libpng reaches on_png_error, which keeps the text in Reading and jumps back
 * to decode_png, where it becomes an exception.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "images/formats.h"
#include "util/parallel.h"

namespace mosk::images {

namespace {

// libpng reports errors through a longjmp; the message is kept here.
struct PngErrors {
  char message[256] = {0};
};

// libpng requires that this does not return. The text is copied, and cut to fit, before the jump.
void on_png_error(png_structp png, png_const_charp text) {
  auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", text ? text : "damaged data");
  png_longjmp(png, 1);
}

// Installed because libpng would otherwise print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

struct MemoryReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

// libpng expects exactly n bytes, so a short read must be an error. png_error does not return, and
// pos never passes the end of data.
void read_from_memory(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->data.size() - r->pos < n) png_error(png, "truncated data");
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
}

// Everything a decode holds across libpng's longjmp lives here, so nothing
// with a destructor sits in the frame that setjmp marks.
struct Reading {
  PngErrors errors;
  png_structp png = nullptr;
  png_infop info = nullptr;
  MemoryReader reader;
  Image out;
  std::vector<png_bytep> rows;
  // Also runs after a failed creation; libpng accepts the null pointers.
  ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Shared by both public encoders, so an empty image is refused before any encoding starts.
std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t w, uint32_t h, int channels, PngEffort effort) {
  if (w == 0 || h == 0 || pixels == nullptr)
    throw ImageError(ImageError::Kind::Invalid, "cannot encode PNG: empty image");
  return detail::encode_png(pixels, w, h, channels, effort, kMaxLoopThreads);
}

}  // namespace

namespace detail {

Image decode_png(std::span<const uint8_t> data, uint64_t max_pixels) {
  Reading r;
  r.reader.data = data;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.errors, on_png_error, on_png_warning);
  if (!r.png) fail_corrupt("PNG", "out of memory");
  r.info = png_create_info_struct(r.png);
  if (!r.info) fail_corrupt("PNG", "out of memory");
  // Needs the created png struct, so it cannot come earlier; each libpng call below that fails
  // lands here.
  if (setjmp(png_jmpbuf(r.png))) fail_corrupt("PNG", r.errors.message);
  png_set_read_fn(r.png, &r.reader, read_from_memory);
  png_read_info(r.png, r.info);
  const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
  // Comes before the row pointers and pixels are allocated.
  check_size("PNG", w, h, max_pixels);
  const int depth = png_get_bit_depth(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  // Read before the transforms, because the source colour below depends on what the file held.
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;

  // Samples are sRGB unless a gAMA or sRGB chunk says otherwise, at every bit
  // depth: a 16-bit file without either is not linear light.
  png_set_alpha_mode(r.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  // From here to the filler, each transform handles one way a file can differ from 8-bit RGBA. A
  // 2-bit grey file, for example, is expanded to 8 bits, spread to RGB and given a filler byte.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (trns) png_set_tRNS_to_alpha(r.png);
  if (depth == 16) png_set_scale_16(r.png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
  // Only pictures with no alpha of either kind get the opaque byte; with a tRNS chunk the alpha
  // already comes from there.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !trns) png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
  // Lets png_read_image merge the passes of an interlaced file into full rows.
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  // The row pointers below are w * 4 bytes apart, so a longer row would run into the next one and
  // past the buffer at the end.
  if (png_get_rowbytes(r.png, r.info) != size_t{w} * 4) fail_corrupt("PNG", "unexpected row layout");

  SourceColor source = SourceColor::Rgba;
  // Uses the file's own type, not the transformed one; RGB with alpha keeps the Rgba set above.
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: source = trns ? SourceColor::GreyAlpha : SourceColor::Grey; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: source = SourceColor::GreyAlpha; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: source = trns ? SourceColor::Rgba : SourceColor::Rgb; break;
    default: break;
  }
  r.out = make_image(w, h);
  r.out.source = source;
  r.rows.resize(h);
  // These point into r.out.rgba, which must not be resized until the read is done.
  for (png_uint_32 y = 0; y < h; ++y) r.rows[y] = r.out.rgba.data() + size_t{y} * w * 4;
  png_read_image(r.png, r.rows.data());
  // Reads the chunks after the pixels, so a file cut off there is refused too.
  png_read_end(r.png, nullptr);
  return std::move(r.out);
}

}  // namespace detail

// Expects width * height * 4 bytes, rows without padding.
std::vector<uint8_t> encode_png_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, PngEffort effort) {
  return encode(rgba, width, height, 4, effort);
}

// Takes three bytes per pixel and, unlike the RGBA version, offers no choice of effort.
std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, uint32_t width, uint32_t height) {
  return encode(rgb, width, height, 3, PngEffort::Default);
}

}  // namespace mosk::images
