/*
 * Checks how a picture's RGB bytes and a one-byte-per-pixel mask become an RGBA cut-out. The first
 * tests pin the two steps apart: interleaving the mask as alpha, then smoothing that alpha. Their
 * output then serves as the expected result for the one-call path that takes over the caller's
 * buffers. The PNG test goes once round through the codec and compares pixels as well as encoded
 * bytes.
 */
#include "images/cutout/composite.h"

#include <gtest/gtest.h>

#include "images/codec.h"

namespace mosk::cutout::composite {
namespace {

// Bytes step by 31 and wrap at 256 (7, 38, 69, ...). Since 31 is odd, no value repeats within 256
// bytes, so a swapped channel or a shifted pixel shows up.
std::vector<uint8_t> colours(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 31 + 7);
  return rgb;
}

std::vector<uint8_t> alphas(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> a;
  for (size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
  return a;
}

TEST(CutoutComposite, MergeAlphaInterleavesColourAndMask) {
  auto rgb = colours(3, 2);
  std::vector<uint8_t> mask = {0, 10, 20, 30, 40, 255};
  auto rgba = merge_alpha(rgb.data(), rgb.size(), mask.data(), mask.size(), 3, 2);
  ASSERT_EQ(rgba.size(), 24u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rgba[4 * i], rgb[3 * i]);
    EXPECT_EQ(rgba[4 * i + 1], rgb[3 * i + 1]);
    EXPECT_EQ(rgba[4 * i + 2], rgb[3 * i + 2]);
    EXPECT_EQ(rgba[4 * i + 3], mask[i]);
  }
  EXPECT_TRUE(merge_alpha(rgb.data(), 0, mask.data(), 0, 0, 0).empty());
  // A short mask gives a short buffer, which callers detect.
  EXPECT_EQ(merge_alpha(rgb.data(), rgb.size(), mask.data(), 5, 3, 2).size(), 20u);
}

TEST(CutoutComposite, FeatherCases) {
  struct Case {
    const char* name;
    uint32_t w, h;
    std::function<uint8_t(uint32_t, uint32_t)> mask;
    std::function<uint8_t(uint32_t, uint32_t)> expected;
  };
  // The expected values fit a 3×3 kernel with weights 1 2 1, 2 4 2, 1 2 1 over 16, rounded down.
  // The outermost rows and columns keep their alpha, so a mask two pixels wide or high has nothing
  // to smooth.
  const Case cases[] = {
      {"2 wide: unchanged", 2, 100, [](uint32_t x, uint32_t y) { return uint8_t((x * 97 + y * 13) % 256); },
       [](uint32_t x, uint32_t y) { return uint8_t((x * 97 + y * 13) % 256); }},
      {"2 high: unchanged", 100, 2, [](uint32_t x, uint32_t y) { return uint8_t((x * 97 + y * 13) % 256); },
       [](uint32_t x, uint32_t y) { return uint8_t((x * 97 + y * 13) % 256); }},
      {"3x3: only the centre", 3, 3, [](uint32_t x, uint32_t y) { return uint8_t(x == 1 && y == 1 ? 0 : 255); },
       // (12 × 255) / 16 = 191.25 -> 191
       [](uint32_t x, uint32_t y) { return uint8_t(x == 1 && y == 1 ? 191 : 255); }},
      {"vertical edge", 10, 6, [](uint32_t x, uint32_t) { return uint8_t(x < 5 ? 0 : 255); },
       [](uint32_t x, uint32_t y) {
         if (y == 0 || y == 5 || x == 0 || x == 9) return uint8_t(x < 5 ? 0 : 255);
         // At x = 4 one kernel column sees 255: 4 × 255 / 16 = 63.75 -> 63. At x = 5 two do: 12 ×
         // 255 / 16 = 191.25 -> 191.
         return uint8_t(x < 4 ? 0 : x == 4 ? 63 : x == 5 ? 191 : 255);
       }},
      {"flat areas stay exact", 8, 8, [](uint32_t x, uint32_t) { return uint8_t(x < 4 ? 255 : 0); },
       [](uint32_t x, uint32_t y) {
         if (y == 0 || y == 7 || x == 0 || x == 7 || x < 3 || x > 4) return uint8_t(x < 4 ? 255 : 0);
         return uint8_t(x == 3 ? 191 : 63);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgb = colours(c.w, c.h);
    std::vector<uint8_t> mask(size_t{c.w} * c.h);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) mask[size_t{y} * c.w + x] = c.mask(x, y);
    auto rgba = merge_alpha(rgb.data(), rgb.size(), mask.data(), mask.size(), c.w, c.h);
    feather_alpha(rgba, c.w, c.h);
    auto a = alphas(rgba);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) ASSERT_EQ(a[size_t{y} * c.w + x], c.expected(x, y)) << x << "," << y;
    for (size_t i = 0; i < size_t{c.w} * c.h; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(rgba[4 * i + k], rgb[3 * i + k]);
  }
}

// The cut-out made in the colour buffer itself is the merge and the
// feathering, byte for byte, whether or not the buffer has room to grow,
// and leaves the caller's buffers empty.
TEST(CutoutComposite, CutoutInPlaceEqualsMergeThenFeather) {
  // `spare` is capacity beyond the RGB bytes. RGBA needs one more byte per pixel, so 17 × 9 = 153
  // spare bytes are just enough to grow in place.
  struct Case { uint32_t w, h; size_t spare; };
  const Case cases[] = {{17, 9, 0}, {17, 9, 17 * 9}, {2, 50, 100}, {50, 2, 0}, {1, 1, 1}, {300, 200, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " spare " + std::to_string(c.spare));
    auto rgb = colours(c.w, c.h);
    std::vector<uint8_t> mask(size_t{c.w} * c.h);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : i * 13);
    auto expected = merge_alpha(rgb.data(), rgb.size(), mask.data(), mask.size(), c.w, c.h);
    feather_alpha(expected, c.w, c.h);
    std::vector<uint8_t> in = rgb, m = mask;
    in.reserve(in.size() + c.spare);
    // Taken after reserve, which may move the bytes; an earlier pointer could not show whether the
    // call itself reallocated.
    const uint8_t* buffer = in.data();
    auto got = cutout_rgba(std::move(in), std::move(m), c.w, c.h);
    EXPECT_EQ(got, expected);
    if (c.spare >= mask.size()) {
      EXPECT_EQ(got.data(), buffer);  // grown in place
    }
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(m.empty());
  }
}

TEST(CutoutComposite, AlphaPlaneTakesCompletePixels) {
  // Ten bytes are two and a half pixels; the trailing 9, 9 has no alpha and is dropped. Values
  // stay on the 0–255 scale as floats.
  std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 200, 9, 9};
  EXPECT_EQ(alpha_plane(rgba), (std::vector<float>{4.0f, 200.0f}));
}

TEST(CutoutComposite, PngKeepsColourUnderTransparency) {
  const uint32_t w = 17, h = 9;
  auto rgb = colours(w, h);
  std::vector<uint8_t> mask(size_t{w} * h, 0);
  for (uint32_t y = 3; y < 6; ++y)
    for (uint32_t x = 5; x < 12; ++x) mask[y * w + x] = 255;
  auto png = cutout_png(std::vector<uint8_t>(rgb), std::vector<uint8_t>(mask), w, h);
  images::Image img = images::decode(png);
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  EXPECT_EQ(images::rgba_to_rgb(img.rgba.data(), img.pixel_count()), rgb);
  EXPECT_EQ(img.rgba[3], 0);
  // Pixel (8, 4) has its whole 3×3 neighbourhood inside columns 5–11 and rows 3–5, so smoothing
  // leaves it at 255.
  EXPECT_EQ(img.rgba[(4 * w + 8) * 4 + 3], 255);
  // The codec's default compression and filters, not its fast setting.
  EXPECT_EQ(png, images::encode_png_rgba(img.rgba.data(), w, h));
  // 152 mask bytes for 153 pixels: the short buffer must end in an exception, not in a truncated
  // picture.
  mask.pop_back();
  EXPECT_THROW(cutout_png(std::move(rgb), std::move(mask), w, h), images::ImageError);
}

}  // namespace
}  // namespace mosk::cutout::composite
