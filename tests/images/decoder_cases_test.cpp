// Decoder cases that real files bring: camera orientation, 16-bit and
// transparent PNG colour types, Adobe CMYK JPEGs, and header-only sizes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "images/codec.h"
#include "images/image_fixtures.h"

namespace mosk::images {
namespace {

std::vector<uint8_t> pixel(const Image& img, uint32_t x, uint32_t y) {
  // Rows follow each other without gaps, four bytes per pixel. There is no bounds check, so
  // callers must know the size first.
  const uint8_t* p = &img.rgba[(size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  // The casts to int keep the difference signed. The loop runs over a, so b must be at least as
  // long.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

// A 40 × 20 frame, white, with a red 20 × 10 block in its top-left corner.
std::vector<uint8_t> marked_frame() {
  std::vector<uint8_t> rgb(40 * 20 * 3, 255);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      // Green and blue go to 0 while red stays 255, which turns white into red.
      rgb[(y * 40 + x) * 3 + 1] = 0;
      rgb[(y * 40 + x) * 3 + 2] = 0;
    }
  return rgb;
}

TEST(ImageDecoderCases, ExifOrientationTurnsThePictureUpright) {
  enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
  struct Case {
    int orientation;
    // This is the size after turning: orientations 5 to 8 exchange the sides, so 40 × 20 becomes
    // 20 × 40. read_dimensions must report it as well as decode.
    uint32_t w, h;
    Corner red;
  } cases[] = {
      {1, 40, 20, TopLeft},  {2, 40, 20, TopRight}, {3, 40, 20, BottomRight}, {4, 40, 20, BottomLeft},
      {5, 20, 40, TopLeft},  {6, 20, 40, TopRight}, {7, 20, 40, BottomRight}, {8, 20, 40, BottomLeft},
      {0, 40, 20, TopLeft},  {9, 40, 20, TopLeft},  // out of range: as stored
  };
  const std::vector<uint8_t> red = {255, 0, 0, 255}, white = {255, 255, 255, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto jpeg = testing::jpeg_with_exif(marked_frame(), 40, 20, c.orientation);
    Dimensions d = read_dimensions(jpeg);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    Image img = decode(jpeg);
    // A wrong size must stop the test here, because pixel could then read outside the buffer.
    ASSERT_EQ(img.width, c.w);
    ASSERT_EQ(img.height, c.h);
    // The points follow the order of Corner, so k == c.red picks the red one. Orientation 6 gives
    // 20 × 40 and TopRight, so red is expected at (17, 2) and white at the other three. They lie 2
    // pixels inside the edge, and the tolerance of 24 allows for JPEG loss.
    const uint32_t corners[4][2] = {{2, 2}, {c.w - 3, 2}, {c.w - 3, c.h - 3}, {2, c.h - 3}};
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(near(pixel(img, corners[k][0], corners[k][1]), k == c.red ? red : white, 24)) << "corner " << k;
  }
}

TEST(ImageDecoderCases, PngColourTypesGiveTheirPixelsAndSourceLayout) {
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<std::vector<uint8_t>> pixels;  // the first pixels of row 0
    SourceColor source;
  };
  const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // A 16-bit sample is scaled to 8 bits, so 0x1234 = 4660 gives 4660 / 257 ≈ 18. In palette-trns
  // the transparency list has two entries, so index 2 stays opaque. In palette-4bit, 0x21 holds
  // two indices, high half first: 2 is blue, 1 is green. For grey and RGB the transparency is one
  // colour with two bytes per sample, so {0, 7} clears grey 7 and leaves 9 opaque. Transparency
  // data also moves the reported layout to one with alpha.
  std::vector<Case> cases = {
      // 16-bit samples without gAMA or sRGB are sRGB: 0x8080 is 128, not 186.
      {"rgba16", testing::png_raw(2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
                                  {0x80, 0x80, 0x00, 0x00, 0xff, 0xff, 0x80, 0x80,  //
                                   0x12, 0x34, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff}),
       {{128, 0, 255, 128}, {18, 255, 0, 255}}, SourceColor::Rgba},
      {"rgb16", testing::png_raw(1, 1, 16, PNG_COLOR_TYPE_RGB, {0x80, 0x80, 0x40, 0x40, 0xc0, 0xc0}),
       {{128, 64, 192, 255}}, SourceColor::Rgb},
      {"grey16", testing::png_raw(1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x80, 0x80}), {{128, 128, 128, 255}},
       SourceColor::Grey},
      {"grey-alpha", testing::png_raw(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {100, 50, 200, 255}),
       {{100, 100, 100, 50}, {200, 200, 200, 255}}, SourceColor::GreyAlpha},
      {"palette-trns", testing::png_raw(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}, palette, {0, 128}),
       {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}, SourceColor::Rgba},
      {"palette", testing::png_raw(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 1}, palette),
       {{0, 0, 255, 255}, {0, 255, 0, 255}}, SourceColor::Rgb},
      {"palette-4bit", testing::png_raw(2, 1, 4, PNG_COLOR_TYPE_PALETTE, {0x21}, palette),
       {{0, 0, 255, 255}, {0, 255, 0, 255}}, SourceColor::Rgb},
      {"grey-trns", testing::png_raw(2, 1, 8, PNG_COLOR_TYPE_GRAY, {7, 9}, {}, {0, 7}),
       {{7, 7, 7, 0}, {9, 9, 9, 255}}, SourceColor::GreyAlpha},
      {"rgb-trns", testing::png_raw(2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, {}, {0, 1, 0, 2, 0, 3}),
       {{1, 2, 3, 0}, {4, 5, 6, 255}}, SourceColor::Rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = decode(c.png);
    EXPECT_EQ(img.source, c.source);
    for (size_t i = 0; i < c.pixels.size(); ++i) EXPECT_EQ(pixel(img, uint32_t(i), 0), c.pixels[i]) << "pixel " << i;
  }
}

TEST(ImageDecoderCases, OtherFormatsReportTheirSourceLayout) {
  auto px = testing::pattern_rgba(8, 8, true);
  // 64 is the number of pixels, 8 × 8, not of bytes.
  auto rgb = rgba_to_rgb(px.data(), 64);
  // The layout follows the encoded file, not the pixels given to the encoder: the same px is Rgb
  // as a 24-bit BMP and Rgba as a PNG.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SourceColor source;
  } cases[] = {
      {"jpeg", encode_jpeg_rgb(rgb.data(), 8, 8, 90), SourceColor::Rgb},
      {"webp-lossy", testing::webp_lossy(px, 8, 8, false), SourceColor::Rgb},
      {"webp-alpha", testing::webp_lossy(px, 8, 8, true), SourceColor::Rgba},
      {"gif", testing::gif_four_colours(8, 8, false), SourceColor::Rgba},
      {"bmp24", testing::bmp(px, 8, 8, 24, false), SourceColor::Rgb},
      {"png-rgba", encode_png_rgba(px.data(), 8, 8), SourceColor::Rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes).source, c.source);
  }
}

TEST(ImageDecoderCases, AdobeCmykJpegGivesItsColours) {
  // Four 8 × 8 blocks of real inks: magenta + yellow, cyan, half black, none.
  const uint8_t inks[4][4] = {{0, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
  // A channel is what its ink and the black leave over: full cyan takes away the red and gives (0,
  // 255, 255), and black 128 leaves 255 - 128 = 127 in all three.
  const std::vector<uint8_t> expected[4] = {{255, 0, 0, 255}, {0, 255, 255, 255}, {127, 127, 127, 255},
                                            {255, 255, 255, 255}};
  std::vector<uint8_t> cmyk(32 * 8 * 4);
  // x / 8 selects the ink, so columns 8 to 15 are cyan. The blocks have the size of JPEG's own 8 ×
  // 8 transform blocks, so flat colour survives well and a tolerance of 4 is enough.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x) std::memcpy(&cmyk[(y * 32 + x) * 4], inks[x / 8], 4);
  Image img = decode(testing::jpeg_adobe_cmyk(cmyk, 32, 8));
  EXPECT_EQ(img.source, SourceColor::Rgb);
  for (int b = 0; b < 4; ++b)
    EXPECT_TRUE(near(pixel(img, uint32_t(b * 8 + 4), 4), expected[b], 4))
        << "block " << b << ": " << int(pixel(img, uint32_t(b * 8 + 4), 4)[0]) << ","
        << int(pixel(img, uint32_t(b * 8 + 4), 4)[1]) << "," << int(pixel(img, uint32_t(b * 8 + 4), 4)[2]);
}

TEST(ImageDecoderCases, HeaderOnlySizesOfEveryFormat) {
  // Unequal sides reveal swapped axes, and neither is a multiple of 8, so a size rounded up to
  // whole JPEG blocks, 40 × 24, would fail. A 24-bit BMP row is 37 × 3 = 111 bytes and needs one
  // byte of padding.
  const uint32_t w = 37, h = 23;
  auto px = testing::pattern_rgba(w, h, true);
  auto rgb = rgba_to_rgb(px.data(), size_t{w} * h);
  // The large JPEG spreads its data over four blocks of 50,000 bytes, since the length field of a
  // JPEG segment cannot exceed 65,535.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* webp_chunk;
  } cases[] = {
      {"png", encode_png_rgba(px.data(), w, h), nullptr},
      {"jpeg", encode_jpeg_rgb(rgb.data(), w, h, 80), nullptr},
      // The frame header after 200 kB of application blocks.
      {"jpeg-large-app", testing::jpeg_with_exif(rgb, w, h, 1, 4, 50'000), nullptr},
      {"webp-vp8", testing::webp_lossy(px, w, h, false), "VP8 "},
      {"webp-vp8l", testing::webp_lossless(px, w, h), "VP8L"},
      {"webp-vp8x", testing::webp_lossy(px, w, h, true), "VP8X"},
      {"gif", testing::gif_four_colours(w, h, false), nullptr},
      {"bmp-bottom-up", testing::bmp(px, w, h, 24, false), nullptr},
      {"bmp-negative-height", testing::bmp(px, w, h, 24, true), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.webp_chunk) {
      // A WebP file begins with RIFF, a four-byte size and WEBP, so the first chunk's name is at
      // bytes 12 to 15. Checking it makes sure that the case covers the intended kind of header.
      ASSERT_EQ(std::string(c.bytes.begin() + 12, c.bytes.begin() + 16), c.webp_chunk);
    }
    Dimensions d = read_dimensions(c.bytes);
    EXPECT_EQ(d.width, w);
    // A negative BMP height marks rows stored from the top down; the size must still come out as
    // 23.
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(decode(c.bytes).width, w);  // and the pixels agree
  }
}

}  // namespace
}  // namespace mosk::images
