/*
 * Runs mask inference on tiny generated models whose output can be worked out by hand. A picture
 * is resized to 320×320, normalised and put through the model; the output range is then stretched
 * to 0–255 and the mask brought back to the picture's size. Pictures of exactly 320×320 pin the
 * values, a wide one pins the way back. Other tests cover outputs without a range, the error texts
 * and the conversion to bytes by itself.
 */
#include "images/cutout/infer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "images/cutout/error.h"
#include "support/onnx_writer.h"

namespace mosk::cutout {
namespace {

// The model file lives until this function returns. The variable must be set before build_engine
// and is cleared afterwards so that later tests don't inherit it; stderr is captured to keep the
// log quiet.
std::shared_ptr<CutoutEngine> engine_from(const std::string& model_bytes) {
  testing::TempModel m(model_bytes);
  setenv("MOSK_CUTOUT_EP", "cpu", 1);
  ::testing::internal::CaptureStderr();
  std::shared_ptr<CutoutEngine> e = build_engine(m.path());
  ::testing::internal::GetCapturedStderr();
  unsetenv("MOSK_CUTOUT_EP");
  return e;  // the session keeps what it needs; the file may go
}

// A black frame with a white rectangle [x0, x1) × [y0, y1).
std::vector<uint8_t> rectangle_rgb(uint32_t w, uint32_t h, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                   uint8_t inside, uint8_t outside) {
  std::vector<uint8_t> px(size_t{w} * h * 3, outside);
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) px[(size_t{y} * w + x) * 3 + c] = inside;
  return px;
}

// Other exception types pass through and fail the test; a call that does not throw yields a text
// that no expected message equals.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CutoutError& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(CutoutInfer, ChannelMeanGivesTheExactMask) {
  auto engine = engine_from(testing::reduce_mean_model(false));
  auto rgb = rectangle_rgb(320, 320, 100, 60, 220, 300, 255, 0);
  // The picture already has the model's size, so no resampling blurs the edges. The two levels of
  // the mean become minimum and maximum, hence 0 and 255.
  auto mask = infer_mask(*engine, rgb.data(), rgb.size(), 320, 320);
  ASSERT_EQ(mask.size(), 320u * 320u);
  std::vector<uint8_t> expected(320 * 320, 0);
  for (uint32_t y = 60; y < 300; ++y)
    for (uint32_t x = 100; x < 220; ++x) expected[y * 320 + x] = 255;
  EXPECT_EQ(mask, expected);
}

TEST(CutoutInfer, NegatedMeanMakesDarkObjectsOnWhiteForeground) {
  auto engine = engine_from(testing::reduce_mean_model(true));
  auto rgb = rectangle_rgb(320, 320, 10, 20, 30, 40, 0, 255);
  auto mask = infer_mask(*engine, rgb.data(), rgb.size(), 320, 320);
  for (uint32_t y = 0; y < 320; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
      ASSERT_EQ(mask[y * 320 + x], inside ? 255 : 0) << x << "," << y;
    }
}

TEST(CutoutInfer, AllOutputValuesSetTheRangeButOnlyTheFirstPlaneIsTheMask) {
  auto engine = engine_from(testing::identity_model());
  // Red carries a ramp; blue holds the extremes (0 and 255) that set the range.
  std::vector<uint8_t> rgb(320 * 320 * 3);
  for (size_t i = 0; i < 320 * 320; ++i) {
    rgb[3 * i] = uint8_t(64 + i % 128);
    rgb[3 * i + 1] = 100;
    rgb[3 * i + 2] = i % 2 ? 255 : 0;
  }
  auto mask = infer_mask(*engine, rgb.data(), rgb.size(), 320, 320);
  // The same float steps as the tensor fill.
  auto value = [](uint8_t s, int c) {
    const float mean[3] = {0.485f, 0.456f, 0.406f}, dev[3] = {0.229f, 0.224f, 0.225f};
    return (float(s) / 255.0f - mean[c]) / dev[c];
  };
  // Blue sets both ends: 0 gives about -1.804 and 255 about 2.640. Red's ramp lies inside, so 64
  // becomes 44 and 191 becomes 169; a range taken from the red plane alone would stretch them to 0
  // and 255.
  float lo = std::min({value(64, 0), value(100, 1), value(0, 2)});
  float hi = std::max({value(191, 0), value(100, 1), value(255, 2)});
  for (size_t i = 0; i < 320 * 320; ++i) {
    float b = (value(rgb[3 * i], 0) - lo) / (hi - lo) * 255.0f;
    ASSERT_EQ(mask[i], uint8_t(std::clamp(b, 0.0f, 255.0f))) << i;
  }
}

TEST(CutoutInfer, MaskIsStretchedBackToTheImageSize) {
  auto engine = engine_from(testing::reduce_mean_model(false));
  // Left half white, right half black, squeezed to 320×320 and back.
  auto rgb = rectangle_rgb(1000, 250, 0, 0, 500, 250, 255, 0);
  auto mask = infer_mask(*engine, rgb.data(), rgb.size(), 1000, 250);
  ASSERT_EQ(mask.size(), 1000u * 250u);
  for (uint32_t y = 0; y < 250; y += 7) {
    // One model column covers 1000 / 320 = 3.125 picture columns, so 450 and 550 lie well clear of
    // the blur around the edge at 500.
    EXPECT_EQ(mask[y * 1000 + 10], 255);
    EXPECT_EQ(mask[y * 1000 + 450], 255);
    EXPECT_EQ(mask[y * 1000 + 550], 0);
    EXPECT_EQ(mask[y * 1000 + 990], 0);
  }
}

TEST(CutoutInfer, ConstantOutputGivesAnAllZeroMask) {
  auto engine = engine_from(testing::constant_output_model());
  auto rgb = rectangle_rgb(320, 320, 100, 100, 200, 200, 255, 0);
  auto mask = infer_mask(*engine, rgb.data(), rgb.size(), 320, 320);
  // Minimum and maximum coincide, so there is no range to divide by; the mask must be zero instead
  // of NaN turned into bytes.
  EXPECT_EQ(mask, std::vector<uint8_t>(320 * 320, 0));
}

TEST(CutoutInfer, FailureTexts) {
  auto rgb = rectangle_rgb(1000, 250, 0, 0, 10, 10, 255, 0);
  auto mean = engine_from(testing::reduce_mean_model(false));
  EXPECT_EQ(message_of([&] { infer_mask(*mean, rgb.data(), 749'999, 1000, 250); }),
            "rgb buffer must be 1000×250×3 bytes");
  // The size needed is 30 billion bytes, beyond what 32 bits can hold, and the message still names
  // the plain dimensions.
  EXPECT_EQ(message_of([&] { infer_mask(*mean, rgb.data(), rgb.size(), 100000, 100000); }),
            "rgb buffer must be 100000×100000×3 bytes");
  auto single = engine_from(testing::reduce_to_single_value_model());
  EXPECT_EQ(message_of([&] { infer_mask(*single, rgb.data(), rgb.size(), 1000, 250); }),
            "mask flat length 1 < expected 102400");
  auto no_input = engine_from(testing::no_input_model());
  EXPECT_EQ(message_of([&] { infer_mask(*no_input, rgb.data(), rgb.size(), 1000, 250); }),
            "model has no inputs");
}

TEST(CutoutInfer, MaskToBytesTruncatesAndIgnoresNan) {
  std::vector<float> v(kMaskValues, 0.5f);
  v[0] = 0.0f;
  v[1] = 1.0f;
  // 0.999 × 255 = 254.745 -> 254, and 0.5 × 255 = 127.5 -> 127: fractions are dropped, not
  // rounded.
  v[2] = 0.999f;
  v[3] = std::numeric_limits<float>::quiet_NaN();
  v[4] = 2.0f;   // above the given top: clamps
  v[5] = -1.0f;  // below the bottom: clamps
  auto b = mask_to_bytes(v.data(), 0.0f, 1.0f);
  ASSERT_EQ(b.size(), kMaskValues);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b[2], 254);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 255);
  EXPECT_EQ(b[5], 0);
  EXPECT_EQ(b[6], 127);
}

}  // namespace
}  // namespace mosk::cutout
