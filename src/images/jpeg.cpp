/*
 * Reads JPEG sizes, decodes to upright RGBA and encodes RGB, using libjpeg. When libjpeg fails,
 * on_error stores the text and jumps back to the setjmp in decode_jpeg or encode_jpeg_rgb, which
 * throws an ImageError or calls fail_corrupt. Decompress and Compress hold the library state
 * across that jump and release it on unwinding. walk_header parses markers without libjpeg:
 * jpeg_dimensions takes the size and turn from it, decode_jpeg only the turn.
 */
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "images/formats.h"
#include "images/orientation.h"

namespace mosk::images {

namespace {

// pub must stay the first member: libjpeg only knows its address, and on_error casts that back to
// the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, hence the jump.
void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// A truncated stream is only a warning to libjpeg (it pads with grey);
// we refuse it. Other warnings are ignored, not printed.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

// jpeg_std_error fills the whole table, so the two overrides must come after it.
void init_errors(ErrorManager& em) {
  jpeg_std_error(&em.pub);
  em.pub.error_exit = on_error;
  em.pub.emit_message = on_message;
  em.message[0] = 0;
}

struct Decompress {
  jpeg_decompress_struct info;
  ErrorManager errors;
  // Kept here, not in locals, so they stay valid across the longjmp.
  Image out;
  std::vector<uint8_t> cmyk;
  Decompress() {
    // With info zeroed, jpeg_destroy_decompress has nothing to release if creation never got
    // going. err is set here because creation itself can report an error.
    std::memset(&info, 0, sizeof info);
    init_errors(errors);
    info.err = &errors.pub;
  }
  ~Decompress() { jpeg_destroy_decompress(&info); }
};

struct Compress {
  jpeg_compress_struct info;
  ErrorManager errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Compress() {
    std::memset(&info, 0, sizeof info);
    init_errors(errors);
    info.err = &errors.pub;
  }
  ~Compress() {
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates with malloc, so the buffer goes back through free.
    std::free(buffer);
  }
};

}  // namespace

namespace detail {

namespace {

struct JpegHeader {
  std::optional<Dimensions> frame;  // as stored, before any turn
  int orientation = 1;
};

// Walks the markers up to the first start-of-frame, noting the EXIF
// orientation on the way. `strict`: a damaged marker is an error, else the
// walk just stops there.
JpegHeader walk_header(std::span<const uint8_t> data, bool strict) {
  JpegHeader h;
  // Skips the two-byte start-of-image marker without checking it.
  size_t i = 2;
  // Returns when not strict, so callers must still leave the walk themselves.
  auto fail = [&](const char* why) {
    if (strict) fail_corrupt("JPEG", why);
  };
  while (i + 4 <= data.size()) {
    if (data[i] != 0xff) {
      fail("bad marker");
      return h;
    }
    uint8_t m = data[i + 1];
    // Extra 0xff bytes may pad a marker; moving one byte on lets the last of them act as the
    // prefix.
    if (m == 0xff) {
      ++i;
      continue;
    }
    // These markers stand alone, with no length field to skip.
    if (m == 0xd8 || (m >= 0xd0 && m <= 0xd7) || m == 0x01) {
      i += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes: 00 11 means 17, so the walk moves on
    // by 19.
    size_t len = (size_t{data[i + 2]} << 8) | data[i + 3];
    if (len < 2) {
      fail("bad marker length");
      return h;
    }
    // The three excluded codes lie in the same range but are not frame headers.
    bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
    if (sof) {
      if (i + 9 > data.size()) break;
      // Height comes before width, after the length and one precision byte. Bytes 01 E0 02 80 give
      // 640 wide, 480 high.
      h.frame = Dimensions{uint32_t((data[i + 7] << 8) | data[i + 8]), uint32_t((data[i + 5] << 8) | data[i + 6])};
      return h;
    }
    if (m == 0xd9 || m == 0xda) break;
    // The first EXIF block counts, as in every viewer.
    if (m == 0xe1 && h.orientation == 1 && i + 2 + len <= data.size())
      h.orientation = exif_orientation(data.subspan(i + 4, len - 2));
    i += 2 + len;
  }
  fail("no frame header");
  return h;
}

}  // namespace

// Gives the size decode_jpeg ends up with: a stored 4000 × 3000 with orientation 6 reports 3000 ×
// 4000.
Dimensions jpeg_dimensions(std::span<const uint8_t> data) {
  JpegHeader h = walk_header(data, true);
  if (!h.frame) fail_corrupt("JPEG", "no frame header");
  if (swaps_sides(h.orientation)) return {h.frame->height, h.frame->width};
  return *h.frame;
}

Image decode_jpeg(std::span<const uint8_t> data, uint64_t max_pixels) {
  Decompress d;
  Image& out = d.out;
  std::vector<uint8_t>& cmyk = d.cmyk;
  // Must be set before the first libjpeg call that can fail. After a jump, fail_corrupt throws and
  // d is destroyed normally.
  if (setjmp(d.errors.jump)) fail_corrupt("JPEG", d.errors.message);
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.info, TRUE);
  // Comes before jpeg_start_decompress and make_image, which allocate according to these sizes.
  check_size("JPEG", d.info.image_width, d.info.image_height, max_pixels);
  bool is_cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  // libjpeg does not convert CMYK to RGB, so those rows go through the cmyk buffer; other files
  // are written straight into the image as RGBA.
  d.info.out_color_space = is_cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  out = make_image(d.info.output_width, d.info.output_height);
  if (is_cmyk) cmyk.resize(size_t{out.width} * 4);
  while (d.info.output_scanline < d.info.output_height) {
    // Taken before the read, which advances output_scanline.
    size_t y = d.info.output_scanline;
    uint8_t* dst = out.rgba.data() + y * out.width * 4;
    JSAMPROW row = is_cmyk ? cmyk.data() : dst;
    jpeg_read_scanlines(&d.info, &row, 1);
    if (is_cmyk) {
      // Adobe writes CMYK inverted; that is what practically every file holds.
      bool inverted = d.info.saw_Adobe_marker;
      for (size_t x = 0; x < out.width; ++x) {
        int c = cmyk[4 * x], m = cmyk[4 * x + 1], yy = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        // From here on 255 means no ink, so multiplying by k darkens.
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // Adding 127 rounds to nearest: c = 200 and k = 128 give 25600 / 255, stored as 100.
        dst[4 * x] = uint8_t((c * k + 127) / 255);
        dst[4 * x + 1] = uint8_t((m * k + 127) / 255);
        dst[4 * x + 2] = uint8_t((yy * k + 127) / 255);
        dst[4 * x + 3] = 255;
      }
    }
  }
  // Reads on to the end marker, so a stream that lacks it still fails here.
  jpeg_finish_decompress(&d.info);
  out.source = d.info.jpeg_color_space == JCS_GRAYSCALE ? SourceColor::Grey : SourceColor::Rgb;
  // Lenient, since the pixels are already decoded: a marker this walk cannot follow just ends the
  // search for a turn.
  apply_orientation(out, walk_header(data, false).orientation);
  // out is a reference, so without the move the pixels would be copied.
  return std::move(out);
}

}  // namespace detail

std::vector<uint8_t> encode_jpeg_rgb(const uint8_t* rgb, uint32_t width, uint32_t height,
                                     int quality) {
  if (width == 0 || height == 0 || rgb == nullptr || width > 65500 || height > 65500)
    throw ImageError(ImageError::Kind::Invalid, "cannot encode JPEG: unsupported size");
  Compress c;
  if (setjmp(c.errors.jump))
    throw ImageError(ImageError::Kind::Invalid, std::string("cannot encode JPEG: ") + c.errors.message);
  jpeg_create_compress(&c.info);
  // The final pointer and size are stored by jpeg_finish_compress, so buffer and size are read
  // only after it.
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = width;
  c.info.image_height = height;
  c.info.input_components = 3;
  c.info.in_color_space = JCS_RGB;
  // Derives its defaults from in_color_space, so that field must be set first; the quality then
  // adjusts those defaults.
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&c.info, TRUE);
  while (c.info.next_scanline < height) {
    // The cast only satisfies libjpeg's non-const row type.
    JSAMPROW row = const_cast<uint8_t*>(rgb + size_t{c.info.next_scanline} * width * 3);
    jpeg_write_scanlines(&c.info, &row, 1);
  }
  jpeg_finish_compress(&c.info);
  return std::vector<uint8_t>(c.buffer, c.buffer + c.size);
}

}  // namespace mosk::images
