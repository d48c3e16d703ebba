/*
 * Reads the orientation tag from an EXIF block and rearranges pixels to match it. exif_orientation
 * walks the first TIFF directory and answers 1 whenever something does not fit, and
 * apply_orientation treats 1 as nothing to do, so its result can be passed straight on.
 */
#include "images/orientation.h"

#include <cstring>

#include "util/big_buffer.h"

namespace mosk::images {

int exif_orientation(std::span<const uint8_t> d) {
  // 14 bytes are the six-byte prefix plus the eight-byte TIFF header, which keeps the fixed reads
  // up to u32(4) in range.
  if (d.size() < 14 || std::memcmp(d.data(), "Exif\0\0", 6) != 0) return 1;
  std::span<const uint8_t> tiff = d.subspan(6);
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return 1;
  // Neither this nor u32 checks bounds; each offset must be checked before the call.
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(tiff[at] | (tiff[at + 1] << 8)) : uint32_t((tiff[at] << 8) | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2));
  };
  if (u16(2) != 42) return 1;
  size_t ifd = u32(4);
  // Subtracting after the first test avoids an overflow that ifd + 2 could have.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  size_t entries = u16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each, after a two-byte count: with ifd = 8, entry 2 starts at 34.
    size_t at = ifd + 2 + 12 * i;
    if (at > tiff.size() || tiff.size() - at < 12) return 1;
    if (u16(at) != 0x0112) continue;
    // SHORT, one value, held in the first two bytes of the value field.
    if (u16(at + 2) != 3 || u32(at + 4) != 1) return 1;
    uint32_t v = u16(at + 8);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

// Expects rgba to hold width * height * 4 bytes. Orientation 1 and values outside 1..8 leave the
// image untouched.
void apply_orientation(Image& img, int orientation) {
  if (orientation < 2 || orientation > 8 || img.rgba.empty()) return;
  const size_t sw = img.width, sh = img.height;
  const bool swap = swaps_sides(orientation);
  const size_t dw = swap ? sh : sw, dh = swap ? sw : sh;
  // A second buffer is needed, since writing in place would overwrite pixels still to be read.
  std::vector<uint8_t> out = zeroed_bytes(img.rgba.size());
  const uint8_t* src = img.rgba.data();
  uint8_t* dst = out.data();
  for (size_t y = 0; y < dh; ++y)
    for (size_t x = 0; x < dw; ++x) {
      // Works backwards from each target pixel to its source, so each target is written once. With
      // orientation 6, a 3 × 2 picture becomes 2 × 3, and target (0, 0) comes from source (0, 1),
      // the bottom left.
      size_t sx = 0, sy = 0;
      switch (orientation) {
        case 2: sx = sw - 1 - x, sy = y; break;           // mirrored left to right
        case 3: sx = sw - 1 - x, sy = sh - 1 - y; break;  // turned half round
        case 4: sx = x, sy = sh - 1 - y; break;           // mirrored top to bottom
        case 5: sx = y, sy = x; break;                    // transposed
        case 6: sx = y, sy = sh - 1 - x; break;           // to be turned a quarter clockwise
        case 7: sx = sw - 1 - y, sy = sh - 1 - x; break;  // transversed
        case 8: sx = sw - 1 - y, sy = x; break;           // to be turned a quarter anticlockwise
      }
      std::memcpy(dst + (y * dw + x) * 4, src + (sy * sw + sx) * 4, 4);
    }
  // Pixels and sides change together, as a quarter turn leaves the byte count equal but the row
  // length different.
  img.rgba = std::move(out);
  img.width = uint32_t(dw);
  img.height = uint32_t(dh);
}

}  // namespace mosk::images
