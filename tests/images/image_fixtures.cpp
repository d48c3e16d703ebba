/*
 * Builds the test pictures in memory, each as raw pixels or as the bytes of an encoded file.
 * Generators compute pixels from their coordinates, so the same arguments give the same picture on
 * every run. GIF, PNG, WebP and CMYK JPEG go through their libraries, with output gathered in a
 * vector or a library buffer that is then copied; BMP and the EXIF block are laid out byte by
 * byte. The library calls follow a fixed order: configure, write the header, feed rows, finish,
 * then free.
 */
#include "images/image_fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstring>
#include <stdexcept>

#include "images/codec.h"

namespace mosk::images::testing {

// The casts keep the low 8 bits, so values wrap instead of saturating. With alpha, some pixels
// come out fully clear yet coloured: (2, 18) has alpha 22 + 234 = 256, stored as 0, over the
// colour 32, 96, 48.
std::vector<uint8_t> pattern_rgba(uint32_t w, uint32_t h, bool with_alpha) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 5 + 3 * x);
      p[2] = uint8_t((x ^ y) * 3);
      p[3] = with_alpha ? uint8_t(x * 11 + y * 13) : 255;
    }
  return px;
}

std::vector<uint8_t> webp_lossless(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  // `exact` keeps the colour under fully transparent pixels.
  WebPConfig config;
  WebPPicture pic;
  WebPMemoryWriter writer;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) throw std::runtime_error("webp init");
  config.lossless = 1;
  config.exact = 1;
  // Keeps the picture in ARGB. Without it the import would convert to subsampled YUV and lose
  // colour before the lossless encoder ran.
  pic.use_argb = 1;
  pic.width = int(w);
  pic.height = int(h);
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // The result is held rather than thrown on at once, so the picture and the writer are released
  // on failure too.
  bool ok = WebPPictureImportRGBA(&pic, rgba.data(), int(w * 4)) && WebPEncode(&config, &pic);
  std::vector<uint8_t> v(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("webp encode failed");
  return v;
}

namespace {
// giflib's output callback. UserData is the vector passed to EGifOpen, and the return value must
// equal n, since giflib takes a different count as a write error.
int write_gif(GifFileType* gif, const GifByteType* buf, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
  v->insert(v->end(), buf, buf + n);
  return n;
}
}  // namespace

std::vector<uint8_t> gif_four_colours(uint32_t w, uint32_t h, bool transparent, bool two_frames,
                                      bool interlaced) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write_gif, &err);
  GifColorType colours[4];
  for (int i = 0; i < 4; ++i)
    colours[i] = {kGifPalette[i][0], kGifPalette[i][1], kGifPalette[i][2]};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Selects GIF89a, the version that defines the graphics control extension used below. It has to
  // be set before the screen descriptor, which writes the version out.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, int(w), int(h), 2, 0, map);
  // A graphics control extension applies to the next image only, so it is written just before the
  // first frame's descriptor and does not reach the second frame.
  if (transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 3;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, int(w), int(h), interlaced, nullptr);
  std::vector<GifPixelType> line(w);
  std::vector<uint32_t> rows;
  // Rows must be supplied in the order the file stores them, as giflib does not reorder them. For
  // h = 10 the four passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. Each line is still
  // computed from its real y, so the picture matches the plain one.
  if (interlaced) {
    for (uint32_t y = 0; y < h; y += 8) rows.push_back(y);
    for (uint32_t y = 4; y < h; y += 8) rows.push_back(y);
    for (uint32_t y = 2; y < h; y += 4) rows.push_back(y);
    for (uint32_t y = 1; y < h; y += 2) rows.push_back(y);
  } else {
    for (uint32_t y = 0; y < h; ++y) rows.push_back(y);
  }
  for (uint32_t y : rows) {
    for (uint32_t x = 0; x < w; ++x) line[x] = GifPixelType((x + 2 * y) % 4);
    EGifPutLine(gif, line.data(), int(w));
  }
  if (two_frames) {
    EGifPutImageDesc(gif, 1, 1, int(w - 1), int(h - 1), false, nullptr);
    std::vector<GifPixelType> ones(w - 1, 1);
    for (uint32_t y = 1; y < h; ++y) EGifPutLine(gif, ones.data(), int(w - 1));
  }
  // Closing writes the trailer, so the vector is a whole file only after this call. The map is
  // freed separately because giflib made its own copy for the screen descriptor.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

namespace {
// BMP fields are little-endian: 0x1234 is appended as 0x34, 0x12. put32 relies on this by sending
// the low half first.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> bmp(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int bpp,
                         bool top_down) {
  // Rows are padded to a multiple of 4 bytes. At w = 5 and 24 bits, (120 + 31) / 32 * 4 = 16,
  // which is 15 bytes of pixels and one of padding.
  uint32_t stride = ((w * uint32_t(bpp) + 31) / 32) * 4;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put32(v, 54 + stride * h);
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, w);
  // A negative height marks rows stored from the top down. For h = 2 the field holds 0xfffffffe,
  // the two's complement of 2.
  put32(v, top_down ? uint32_t(-int32_t(h)) : h);
  put16(v, 1);
  put16(v, uint32_t(bpp));
  put32(v, 0);
  put32(v, stride * h);
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = top_down ? r : h - 1 - r;
    size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      // BMP stores blue first, so the channels are swapped from RGBA; alpha follows only at 32
      // bits.
      v.push_back(p[2]);
      v.push_back(p[1]);
      v.push_back(p[0]);
      if (bpp == 32) v.push_back(p[3]);
    }
    v.resize(start + stride, 0);
  }
  return v;
}

std::vector<uint8_t> bmp_paletted(uint32_t w, uint32_t h) {
  uint32_t stride = (w + 3) / 4 * 4;
  // Pixels start after the 54 header bytes and three 4-byte palette entries, at 66.
  uint32_t offset = 54 + 3 * 4;
  std::vector<uint8_t> v = {'B', 'M'};
  put32(v, offset + stride * h);
  put32(v, 0);
  put32(v, offset);
  put32(v, 40);
  put32(v, w);
  put32(v, h);
  put16(v, 1);
  put16(v, 8);
  put32(v, 0);
  put32(v, stride * h);
  put32(v, 2835);
  put32(v, 2835);
  // Must agree with the entries written below and with the offset: a zero here would mean a full
  // 256-entry palette.
  put32(v, 3);  // colours used
  put32(v, 0);
  for (int i = 0; i < 3; ++i) {
    v.push_back(kGifPalette[i][2]);
    v.push_back(kGifPalette[i][1]);
    v.push_back(kGifPalette[i][0]);
    v.push_back(0);
  }
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = h - 1 - r;
    size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) v.push_back(uint8_t((x + y) % 3));
    v.resize(start + stride, 0);
  }
  return v;
}

namespace {

void png_write_vector(png_structp png, png_bytep data, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), data, data + n);
}
void png_flush_nothing(png_structp) {}

}  // namespace

std::vector<uint8_t> png_raw(uint32_t w, uint32_t h, int bit_depth, int colour_type,
                             const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& trns) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this must be set before the calls that can
  // fail. The structs are destroyed before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png_raw failed");
  }
  png_set_write_fn(png, &out, png_write_vector, png_flush_nothing);
  png_set_IHDR(png, info, w, h, bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!colours.empty()) png_set_PLTE(png, info, colours.data(), int(colours.size()));
  png_color_16 trans_value{};
  if (!trns.empty()) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    } else {
      // Joins two bytes, high one first: 0x01, 0x02 gives 258. Grey needs 2 bytes in `trns`, RGB
      // needs 6.
      auto be16 = [&](size_t i) { return png_uint_16((trns[i] << 8) | trns[i + 1]); };
      if (colour_type == PNG_COLOR_TYPE_GRAY) trans_value.gray = be16(0);
      else trans_value.red = be16(0), trans_value.green = be16(2), trans_value.blue = be16(4);
      png_set_tRNS(png, info, nullptr, 0, &trans_value);
    }
  }
  // Writes the chunks that precede the image data, so palette and transparency have to be set by
  // now.
  png_write_info(png, info);
  // The row length comes from the buffer, which avoids working out packed widths. Ten 1-bit pixels
  // take 2 bytes, so three rows are 6 bytes and 6 / 3 = 2. `h` must not be zero, and `samples`
  // must hold whole rows.
  const size_t row = samples.size() / h;
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, samples.data() + y * row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> jpeg_with_exif(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int orientation,
                                    int extra_app, size_t app_size) {
  std::vector<uint8_t> jpeg = encode_jpeg_rgb(rgb.data(), w, h, 95);
  // "Exif\0\0", then a big-endian TIFF header and one IFD with one entry.
  std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                               0, 1,                                   // one entry
                               0x01, 0x12, 0, 3, 0, 0, 0, 1,          // orientation, SHORT, 1 value
                               0, uint8_t(orientation), 0, 0,         // the value
                               0, 0, 0, 0};                           // no next IFD
  std::vector<uint8_t> blocks;
  auto add_block = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
    // The length field counts its own two bytes but not the marker. The 32-byte EXIF payload is
    // therefore stored as 34, and a payload may be at most 65533 bytes to fit 16 bits.
    size_t len = payload.size() + 2;
    blocks.insert(blocks.end(), {0xff, marker, uint8_t(len >> 8), uint8_t(len)});
    blocks.insert(blocks.end(), payload.begin(), payload.end());
  };
  add_block(0xe1, exif);
  // Markers cycle from 0xe2 to 0xed and return to 0xe2 at i = 12, so none of these blocks takes
  // the EXIF block's 0xe1.
  for (int i = 0; i < extra_app; ++i) add_block(uint8_t(0xe2 + i % 12), std::vector<uint8_t>(app_size, uint8_t(i)));
  // Skips the two-byte start marker, which must stay first in the file.
  jpeg.insert(jpeg.begin() + 2, blocks.begin(), blocks.end());
  return jpeg;
}

std::vector<uint8_t> jpeg_adobe_cmyk(const std::vector<uint8_t>& cmyk, uint32_t w, uint32_t h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The standard handler exits the process on a fatal error, so the calls below have no failure
  // path.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // Reads the input colour space, so that is set first. Colour space and quality come after it
  // because it would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_YCCK);  // writes the Adobe marker
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{w} * 4);
  while (info.next_scanline < h) {
    const uint8_t* src = &cmyk[size_t{info.next_scanline} * w * 4];
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(255 - src[i]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The destination manager stores the final buffer and size when compression finishes. Destroying
  // the compressor leaves that malloc'd buffer to the caller, hence the copy and the free.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> webp_lossy(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool with_alpha) {
  uint8_t* out = nullptr;
  size_t n = with_alpha ? WebPEncodeRGBA(rgba.data(), int(w), int(h), int(w * 4), 90, &out)
                        : WebPEncodeRGB(rgba_to_rgb(rgba.data(), size_t{w} * h).data(), int(w), int(h),
                                        int(w * 3), 90, &out);
  std::vector<uint8_t> v(out, out + n);
  WebPFree(out);
  if (n == 0) throw std::runtime_error("webp encode failed");
  return v;
}

namespace {

// Tests against an ellipse with half-axes of 0.28 w and 0.3 h. For w = 100, on the centre row, x =
// 77 is inside (27 / 28) and x = 79 outside (29 / 28). Dividing by 2.0 makes the subtraction
// floating point; in unsigned arithmetic, pixels left of the centre would wrap.
bool in_object(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  double dx = (x - w / 2.0) / (w * 0.28), dy = (y - h / 2.0) / (h * 0.3);
  return dx * dx + dy * dy < 1.0;
}

std::vector<uint8_t> object_on(uint32_t w, uint32_t h, bool busy) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
      if (in_object(x, y, w, h)) {
        // Red rises from left to right to shade the object: at w = 100 it is 72 at x = 30 and 88
        // at x = 70.
        p[0] = uint8_t(60 + 40 * x / w), p[1] = 40, p[2] = 30;
      } else if (busy) {
        p[0] = uint8_t(x * 37 + y * 11), p[1] = uint8_t(y * 23 + x * 5), p[2] = uint8_t((x ^ y) * 13);
      } else {
        p[0] = p[1] = p[2] = 250;
      }
    }
  return rgb;
}

}  // namespace

std::vector<uint8_t> object_on_white(uint32_t w, uint32_t h) { return object_on(w, h, false); }
std::vector<uint8_t> object_on_busy(uint32_t w, uint32_t h) { return object_on(w, h, true); }

// Lines fall on coordinates 5, 15, 25 and so on, so a picture no larger than 5 by 5 stays all
// white.
std::vector<uint8_t> line_drawing(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3, 255);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (x % 10 == 5 || y % 10 == 5) std::memset(&rgb[(size_t{y} * w + x) * 3], 0, 3);
  return rgb;
}

std::vector<uint8_t> plain_rgb(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  return rgb;
}

std::string png_of_rgb(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
  std::vector<uint8_t> png = encode_png_rgb(rgb.data(), w, h);
  // Built from a range, not a C string, because PNG data contains zero bytes.
  return std::string(png.begin(), png.end());
}

}  // namespace mosk::images::testing
