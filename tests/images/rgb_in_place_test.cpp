#include "images/rgb_in_place.h"

#include <gtest/gtest.h>

#include "images/image_fixtures.h"

namespace mosk::images {
namespace {

// The packed pixels equal the copying conversion, in the picture's own
// buffer with its room for four bytes a pixel, for pictures small and large
// enough for their unused room to be handed back.
TEST(RgbInPlace, PacksThePictureInItsOwnBuffer) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {7, 3}, {1500, 1001}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Image img;
    img.width = w, img.height = h;
    img.rgba = testing::pattern_rgba(w, h, true);
    const std::vector<uint8_t> expected = img.to_rgb();
    const uint8_t* buffer = img.rgba.data();
    std::vector<uint8_t> rgb = take_rgb(std::move(img));
    EXPECT_EQ(rgb, expected);
    EXPECT_EQ(rgb.data(), buffer);
    EXPECT_GE(rgb.capacity(), size_t{w} * h * 4);
    EXPECT_TRUE(img.rgba.empty());
    EXPECT_EQ(img.width, 0u);
    // Growing back into the room keeps the pixels.
    rgb.resize(size_t{w} * h * 4, 9);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rgb.begin()));
    EXPECT_EQ(rgb.back(), 9);
  }
}

}  // namespace
}  // namespace mosk::images
