/*
 * Reads BMP data into top-down 8-bit RGBA. read_header brings the 12-byte info header and the
 * longer ones into one Header, from which bmp_dimensions takes the size alone and decode_bmp
 * everything it needs. decode_bmp settles limits, palette, masks and row length before it
 * allocates the image, then walks the rows. Pixels of 16 and 32 bits go through channel; the
 * others are looked up in the palette or have their bytes reordered.
 */
#include <bit>
#include <cstring>

#include "images/formats.h"

namespace mosk::images::detail {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

enum : uint32_t { kRgb = 0, kBitfields = 3, kAlphaBitfields = 6 };

// Holds either header form. The 12-byte one leaves compression, palette size and masks at these
// defaults, which decode_bmp reads as plain RGB with a full palette.
struct Header {
  uint32_t pixel_offset = 0;
  uint32_t info_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t palette_size = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

Header read_header(std::span<const uint8_t> d) {
  // 14 bytes of file header plus the 12-byte info header, so the reads up to offset 25 stay inside
  // the data.
  if (d.size() < 26) fail_corrupt("BMP", "truncated header");
  Header h;
  h.pixel_offset = le32(&d[10]);
  h.info_size = le32(&d[14]);
  if (h.info_size == 12) {
    h.width = le16(&d[18]);
    h.height = int16_t(le16(&d[20]));
    h.bpp = le16(&d[24]);
    return h;
  }
  if (h.info_size < 40 || h.info_size > 4096) fail_corrupt("BMP", "unknown header size");
  // Covers the fixed fields below: a 40-byte header ends at 54, past the palette size at 46, and a
  // 56-byte one at 70, past the alpha mask at 66.
  if (d.size() < 14 + size_t{h.info_size}) fail_corrupt("BMP", "truncated header");
  h.width = int32_t(le32(&d[18]));
  h.height = int32_t(le32(&d[22]));
  h.bpp = le16(&d[28]);
  h.compression = le32(&d[30]);
  h.palette_size = le32(&d[46]);
  if (h.info_size >= 52) {
    for (int i = 0; i < 3; ++i) h.masks[i] = le32(&d[54 + 4 * i]);
    if (h.info_size >= 56) h.masks[3] = le32(&d[66]);
  } else if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    // Masks follow a 40-byte header.
    size_t n = h.compression == kAlphaBitfields ? 4 : 3;
    if (d.size() < 54 + 4 * n) fail_corrupt("BMP", "truncated header");
    for (size_t i = 0; i < n; ++i) h.masks[i] = le32(&d[54 + 4 * i]);
  }
  return h;
}

// Scales the bits under `mask` to 0..255.
uint8_t channel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t x = (v & mask) >> shift;
  // Shifting a 32-bit value by 32 is undefined, so a full mask gets its maximum directly.
  uint32_t max = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1);
  // Adding max / 2 rounds to nearest. Under mask 0x03e0 the shift is 5 and max is 31, so x = 16
  // gives (4080 + 15) / 31 = 132.
  return uint8_t((uint64_t{x} * 255 + max / 2) / max);
}

}  // namespace

Dimensions bmp_dimensions(std::span<const uint8_t> data) {
  Header h = read_header(data);
  // Negated in 64 bits, because the lowest 32-bit height has no positive 32-bit counterpart.
  int64_t hh = h.height < 0 ? -h.height : h.height;
  if (h.width < 0) fail_corrupt("BMP", "negative width");
  return {uint32_t(h.width), uint32_t(hh)};
}

Image decode_bmp(std::span<const uint8_t> d, uint64_t max_pixels) {
  Header h = read_header(d);
  if (h.width < 0) fail_corrupt("BMP", "negative width");
  bool top_down = h.height < 0;
  uint64_t w = uint64_t(h.width), ht = uint64_t(top_down ? -h.height : h.height);
  if (h.compression != kRgb && h.compression != kBitfields && h.compression != kAlphaBitfields)
    throw ImageError(ImageError::Kind::Unsupported,
                     "compressed BMP images are not supported (compression " +
                         std::to_string(h.compression) + ")");
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    throw ImageError(ImageError::Kind::Unsupported,
                     "BMP with " + std::to_string(h.bpp) + " bits per pixel is not supported");
  // Must precede the stride division and the allocation: it refuses a zero width, which would make
  // the stride 0.
  check_size("BMP", w, ht, max_pixels);

  // Palette: after the info header (and its masks for a 40-byte header).
  std::vector<uint8_t> palette;  // RGB triples
  if (h.bpp <= 8) {
    size_t entry = h.info_size == 12 ? 3 : 4;
    size_t start = 14 + size_t{h.info_size};
    if (h.info_size == 40 && h.compression == kBitfields) start += 12;
    // A stored count of 0 means the full table, 16 entries at 4 bits per pixel.
    size_t count = h.palette_size ? h.palette_size : (size_t{1} << h.bpp);
    if (count > 256) fail_corrupt("BMP", "bad palette size");
    if (start + count * entry > d.size()) fail_corrupt("BMP", "truncated palette");
    palette.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red; the palette here is red first.
      palette[3 * i] = d[start + i * entry + 2];
      palette[3 * i + 1] = d[start + i * entry + 1];
      palette[3 * i + 2] = d[start + i * entry];
    }
  }

  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  bool use_alpha = masks[3] != 0;
  if (h.compression == kRgb) {
    // Plain RGB uses fixed masks whatever the header carries: five bits a channel here, eight at
    // 32 bits.
    if (h.bpp == 16) masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, masks[3] = 0;
    if (h.bpp == 32) masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff, masks[3] = 0;
    use_alpha = false;
  }

  // Rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes.
  uint64_t stride = ((w * h.bpp + 31) / 32) * 4;
  // The offset is tested first so the subtraction can't wrap, and dividing avoids overflow in
  // stride * ht.
  if (h.pixel_offset > d.size() || (d.size() - h.pixel_offset) / stride < ht)
    fail_corrupt("BMP", "truncated pixel data");

  Image out = make_image(uint32_t(w), uint32_t(ht));
  out.source = use_alpha ? SourceColor::Rgba : SourceColor::Rgb;
  for (uint64_t row = 0; row < ht; ++row) {
    const uint8_t* src = d.data() + h.pixel_offset + row * stride;
    // Bottom-up files start with the lowest row: of 3 rows, row 0 lands at y = 2.
    uint64_t y = top_down ? row : ht - 1 - row;
    uint8_t* dst = out.rgba.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x, dst += 4) {
      if (h.bpp <= 8) {
        uint32_t bit = uint32_t(x * h.bpp);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 gives bit 4 and a shift of
        // 0, the low half of byte 0.
        uint32_t idx = (src[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
        // The palette may be shorter than the bit depth allows, so each index is checked.
        if (idx * 3 + 2 >= palette.size()) fail_corrupt("BMP", "colour index outside the palette");
        std::memcpy(dst, &palette[idx * 3], 3);
        dst[3] = 255;
      } else if (h.bpp == 24) {
        dst[0] = src[3 * x + 2], dst[1] = src[3 * x + 1], dst[2] = src[3 * x];
        dst[3] = 255;
      } else {
        uint32_t v = h.bpp == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
        dst[0] = channel(v, masks[0]);
        dst[1] = channel(v, masks[1]);
        dst[2] = channel(v, masks[2]);
        dst[3] = use_alpha ? channel(v, masks[3]) : 255;
      }
    }
  }
  return out;
}

}  // namespace mosk::images::detail
