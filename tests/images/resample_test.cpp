#include "images/resample.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "images/image_fixtures.h"

namespace mosk::images {
namespace {

TEST(Resample, SameSizeReturnsTheInput) {
  auto px = testing::pattern_rgba(13, 7, true);
  EXPECT_EQ(resize_lanczos3(px.data(), 13, 7, 4, 13, 7), px);
  EXPECT_EQ(resize_area(px.data(), 13, 7, 4, 13, 7), px);
}

TEST(Resample, ZeroSizesGiveNothing) {
  uint8_t px[3] = {1, 2, 3};
  EXPECT_TRUE(resize_lanczos3(px, 1, 1, 3, 0, 5).empty());
  EXPECT_TRUE(resize_area(px, 0, 1, 3, 5, 5).empty());
}

TEST(Resample, FlatColourStaysExactlyFlat) {
  struct Case { uint32_t sw, sh, dw, dh; };
  const Case cases[] = {{100, 80, 320, 320}, {1000, 250, 320, 320}, {320, 320, 1000, 250},
                        {7, 3, 1, 1}, {5, 5, 17, 2}};
  std::vector<uint8_t> src;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" +
                 std::to_string(c.dw) + "x" + std::to_string(c.dh));
    src.assign(size_t{c.sw} * c.sh * 3, 0);
    for (size_t i = 0; i < src.size(); i += 3) src[i] = 200, src[i + 1] = 17, src[i + 2] = 255;
    for (auto out : {resize_lanczos3(src.data(), c.sw, c.sh, 3, c.dw, c.dh),
                     resize_area(src.data(), c.sw, c.sh, 3, c.dw, c.dh)}) {
      ASSERT_EQ(out.size(), size_t{c.dw} * c.dh * 3);
      for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], 200);
        ASSERT_EQ(out[i + 1], 17);
        ASSERT_EQ(out[i + 2], 255);
      }
    }
  }
}

TEST(Resample, AreaAveragingWeighsPartialPixels) {
  // Three source pixels onto two: each target covers one and a half.
  const uint8_t row[3] = {0, 90, 180};
  EXPECT_EQ(resize_area(row, 3, 1, 1, 2, 1), (std::vector<uint8_t>{30, 150}));
  // 2×2 blocks, rounded half up: (1 + 2 + 3 + 4) / 4 = 2.5 -> 3.
  const uint8_t grid[16] = {1, 2, 10, 10, 3, 4, 10, 11, 0, 0, 255, 255, 0, 1, 255, 255};
  EXPECT_EQ(resize_area(grid, 4, 4, 1, 2, 2), (std::vector<uint8_t>{3, 10, 0, 255}));
  // Upscaling repeats pixels.
  const uint8_t two[2] = {10, 20};
  EXPECT_EQ(resize_area(two, 2, 1, 1, 4, 1), (std::vector<uint8_t>{10, 10, 20, 20}));
}

TEST(Resample, LanczosIsMirrorSymmetric) {
  const uint32_t sw = 41, sh = 29, dw = 16, dh = 60;
  std::vector<uint8_t> src(size_t{sw} * sh), mirrored(src.size());
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) src[y * sw + x] = uint8_t((x * 31 + y * y * 7) % 251);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) mirrored[y * sw + (sw - 1 - x)] = src[y * sw + x];
  auto a = resize_lanczos3(src.data(), sw, sh, 1, dw, dh);
  auto b = resize_lanczos3(mirrored.data(), sw, sh, 1, dw, dh);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) ASSERT_EQ(a[y * dw + x], b[y * dw + (dw - 1 - x)]);
}

TEST(Resample, LanczosSharpensAnEdgeAndClamps) {
  // A hard step upscaled: the lobes ring, pushing values beyond the inputs,
  // which must clamp to 0..255 rather than wrap.
  const uint8_t step[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  auto out = resize_lanczos3(step, 8, 1, 1, 32, 1);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), 255);
  EXPECT_TRUE(std::is_sorted(out.begin() + 12, out.begin() + 20));
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 255);
}

// Both sides at once equal the width pass followed by the height pass,
// byte for byte: across every filter width, channel count and a size large
// enough for the rows to be split among threads.
TEST(Resample, BothSidesEqualTheTwoPassesInTurn) {
  struct Case { uint32_t sw, sh, dw, dh; int channels; };
  const Case cases[] = {{400, 300, 365, 274, 3},  {1000, 250, 320, 320, 3}, {320, 320, 1000, 250, 1},
                        {37, 501, 5, 9, 4},       {9, 5, 200, 3, 2},        {1, 40, 3, 1, 3},
                        {1900, 1500, 1400, 1101, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh) + " x" + std::to_string(c.channels));
    std::vector<uint8_t> src(size_t{c.sw} * c.sh * c.channels);
    uint32_t seed = c.sw * 31 + c.dh;
    for (size_t i = 0; i < src.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Hard edges and noise: the lobes overshoot and must clamp alike.
      src[i] = (i / 7) % 3 == 0 ? uint8_t(seed >> 24) : uint8_t((i / 97) % 2 * 255);
    }
    auto across = resize_lanczos3(src.data(), c.sw, c.sh, c.channels, c.dw, c.sh);
    auto expected = resize_lanczos3(across.data(), c.dw, c.sh, c.channels, c.dw, c.dh);
    ASSERT_EQ(resize_lanczos3(src.data(), c.sw, c.sh, c.channels, c.dw, c.dh), expected);
    std::vector<uint8_t> into(expected.size() + 1, 7);
    resize_lanczos3_into(src.data(), c.sw, c.sh, c.channels, c.dw, c.dh, into.data());
    EXPECT_EQ(into.back(), 7);
    into.pop_back();
    EXPECT_EQ(into, expected);
  }
}

TEST(Resample, FitInside) {
  struct Case { uint32_t w, h, mw, mh, ew, eh; };
  const Case cases[] = {{1200, 900, 600, 600, 600, 450}, {600, 600, 600, 600, 600, 600},
                        {100, 5000, 600, 600, 12, 600}, {10000, 1, 600, 600, 600, 1},
                        {601, 3, 600, 600, 600, 3}};
  for (const auto& c : cases) {
    FitSize f = fit_inside(c.w, c.h, c.mw, c.mh);
    EXPECT_EQ(f.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.eh) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace mosk::images

namespace mosk::images {
namespace {

// The window of a resize is byte for byte the same part of the whole resize,
// in every case the whole resize takes a different path: both sides,
// one side only (the other kept), and no change at all.
TEST(ResampleWindow, EqualsTheSamePartOfTheWholeResize) {
  struct Case {
    uint32_t sw, sh, dw, dh;
    int channels;
    PixelWindow window;
  };
  const Case cases[] = {
      {120, 80, 144, 96, 3, {24, 0, 96, 96}},   // the cover's case: enlarge, crop the sides
      {80, 300, 96, 360, 3, {0, 132, 96, 96}},  // tall: crop top and bottom
      {300, 200, 144, 96, 4, {24, 0, 96, 96}},  // reduce
      {50, 40, 50, 97, 1, {10, 20, 30, 40}},    // width kept
      {50, 40, 77, 40, 2, {5, 0, 60, 40}},      // height kept
      {30, 30, 30, 30, 3, {3, 4, 5, 6}},        // nothing to resize
      {7, 9, 100, 1, 4, {0, 0, 100, 1}},        // the whole of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    std::vector<uint8_t> src = testing::pattern_rgba(c.sw, c.sh, true);
    if (c.channels != 4) {
      std::vector<uint8_t> fewer;
      for (size_t i = 0; i < src.size(); i += 4) fewer.insert(fewer.end(), src.begin() + i, src.begin() + i + c.channels);
      src = fewer;
    }
    auto whole = resize_lanczos3(src.data(), c.sw, c.sh, c.channels, c.dw, c.dh);
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < c.window.height; ++y) {
      auto row = whole.begin() + ((c.window.y + y) * c.dw + c.window.x) * c.channels;
      expected.insert(expected.end(), row, row + size_t{c.window.width} * c.channels);
    }
    EXPECT_EQ(resize_lanczos3_window(src.data(), c.sw, c.sh, c.channels, c.dw, c.dh, c.window), expected);
  }
  const auto src = testing::pattern_rgba(4, 4, true);
  EXPECT_TRUE(resize_lanczos3_window(src.data(), 4, 4, 4, 8, 8, {5, 0, 4, 4}).empty());  // outside
  EXPECT_TRUE(resize_lanczos3_window(src.data(), 4, 4, 4, 8, 8, {0, 0, 0, 4}).empty());
}

// A 1 x 100,000 picture scaled to cover 96 x 96 is 96 x 9,600,000 pixels;
// a window of it costs the window.
TEST(ResampleWindow, AWindowOfAHugeResizeCostsTheWindow) {
  std::vector<uint8_t> column(100'000 * 3);
  for (size_t i = 0; i < column.size(); ++i) column[i] = uint8_t(i / 3 % 251);
  const uint64_t tall = 9'600'000, taller = uint64_t{1} << 33;  // the second past 32 bits
  auto centre = resize_lanczos3_window(column.data(), 1, 100'000, 3, 96, tall, {0, (tall - 96) / 2, 96, 96});
  ASSERT_EQ(centre.size(), 96u * 96 * 3);
  EXPECT_EQ(resize_lanczos3_window(column.data(), 1, 100'000, 3, 96, taller, {0, taller - 96, 96, 96}).size(),
            96u * 96 * 3);
}

}  // namespace
}  // namespace mosk::images
