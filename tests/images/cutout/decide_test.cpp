/*
 * Pins the rules that decide whether a picture is worth cutting out, before and after a mask
 * exists. Border and ink statistics come from RGB bytes and lead to the plain-border and
 * line-drawing answers; mask statistics lead to a verdict on the mask. Verdicts are numeric codes
 * that map to reason texts, with kNoObjection for none. Two small helper types hold a buffer with
 * its size and pass it to the functions under test, so cases can be drawn as rectangles.
 */
#include "images/cutout/decide.h"

#include <gtest/gtest.h>

namespace mosk::cutout::decide {
namespace {

// Coordinates are not range-checked, so cases must stay inside w × h. Rectangles are half-open: x1
// and y1 are left out.
struct Picture {
  uint32_t w, h;
  std::vector<uint8_t> rgb;
  Picture(uint32_t w_, uint32_t h_, uint8_t grey = 255) : w(w_), h(h_), rgb(size_t{w_} * h_ * 3, grey) {}
  void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t r, uint8_t g, uint8_t b) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) set(x, y, r, g, b);
  }
  BorderStats border() const { return border_stats(rgb.data(), rgb.size(), w, h); }
  InkStats ink() const { return ink_stats(rgb.data(), rgb.size(), w, h); }
  uint8_t drawing() const { return line_drawing_verdict(rgb.data(), rgb.size(), w, h); }
};

TEST(CutoutDecide, SkipReasonTexts) {
  const char* texts[] = {"busy-border", "mask-too-small", "mask-too-big", "many-pieces",
                         "touches-edges", "already-transparent", "too-small", "line-drawing"};
  // The position in texts is the code, so the order above must match the enum's values.
  for (uint8_t code = 0; code < 8; ++code) {
    EXPECT_EQ(skip_reason_text(code), texts[code]);
    EXPECT_EQ(skip_reason_from_text(texts[code]), CutoutSkipReason(code));
  }
  EXPECT_EQ(skip_reason_text(kNoObjection), std::nullopt);
  EXPECT_EQ(skip_reason_from_text("busy"), std::nullopt);
}

TEST(CutoutDecide, PlainBorderNeedsUniformLightColour) {
  struct Case {
    const char* name;
    uint8_t grey;
    bool plain;
  };
  // With equal channels luma is the grey value itself, so 100 and 99 sit on either side of the
  // limit.
  for (const Case& c : {Case{"white", 255, true}, Case{"luma 100", 100, true}, Case{"luma 99", 99, false},
                        Case{"black", 0, false}}) {
    SCOPED_TRACE(c.name);
    Picture p(120, 90, c.grey);
    BorderStats s = p.border();
    EXPECT_EQ(s.uniform_fraction, 1.0);
    EXPECT_EQ(s.luma, double(c.grey));
    EXPECT_EQ(s.red, c.grey);
    EXPECT_EQ(plain_border(s), c.plain);
  }
  Picture white(120, 90);
  EXPECT_EQ(white.drawing(), kNoObjection);  // no ink at all is not a drawing
}

TEST(CutoutDecide, BorderBandsAndSampling) {
  struct Case {
    const char* name;
    uint32_t w, h, odd_x0, odd_y, odd_x1;  // odd pixels: row odd_y, columns [odd_x0, odd_x1)
    double uniform;
  };
  // The totals add up from the bands: 38 rows give 2 × 2 × 100 samples above and below plus 34
  // side rows × 8 = 672; 12 rows give 2 × 100 + 10 × 8 = 280. The odd row takes away 100 of the
  // first and 8 of the second.
  const Case cases[] = {
      // 38 rows: bands of 2 rows; the whole second row is sampled (100 of 672).
      {"38 high", 100, 38, 0, 1, 100, 572.0 / 672},
      // 12 rows: bands of 1 row; row 1 is a side row: 4 + 4 samples of it.
      {"12 high", 100, 12, 0, 1, 100, 272.0 / 280},
      // 1000×1000: every 5th column of every 5th band row.
      {"sampled pixel", 1000, 1000, 5, 0, 6, 17919.0 / 17920},
      {"skipped pixel", 1000, 1000, 3, 0, 4, 1.0},
      // Interior pixels are never sampled.
      {"interior", 100, 100, 10, 50, 90, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.w, c.h);
    p.fill(c.odd_x0, c.odd_y, c.odd_x1, c.odd_y + 1, 255, 0, 0);
    BorderStats s = p.border();
    EXPECT_DOUBLE_EQ(s.uniform_fraction, c.uniform);
    EXPECT_EQ(s.red, 255);
    // The odd pixels have 255 in red too, so it is green that proves the reference is still white.
    EXPECT_EQ(s.green, 255);
  }
}

TEST(CutoutDecide, BusyBorderHasAMedianReference) {
  // Top half black, bottom half white: the median of the samples decides.
  Picture p(100, 100);
  // Either colour matches only about half of the samples, so the border fails whichever one the
  // median picks.
  p.fill(0, 0, 100, 50, 0, 0, 0);
  BorderStats s = p.border();
  EXPECT_LT(s.uniform_fraction, 0.85);
  EXPECT_FALSE(plain_border(s));
}

TEST(CutoutDecide, ShortBuffersAndEmptyPicturesGiveZeros) {
  Picture p(10, 10);
  // One byte short, no pixels at all, and a zero width with a full buffer. The first is short for
  // the mask as well: 299 / 3 = 99 bytes for 100 pixels.
  for (auto [size, w, h] : {std::tuple{p.rgb.size() - 1, 10u, 10u}, std::tuple{size_t{0}, 0u, 0u},
                            std::tuple{p.rgb.size(), 0u, 10u}}) {
    BorderStats b = border_stats(p.rgb.data(), size, w, h);
    EXPECT_EQ(b.uniform_fraction, 0.0);
    EXPECT_EQ(b.luma, 0.0);
    InkStats i = ink_stats(p.rgb.data(), size, w, h);
    EXPECT_EQ(i.ink_fraction, 0.0);
    MaskStats m = mask_stats(p.rgb.data(), size / 3, w, h);  // one byte per pixel
    EXPECT_EQ(m.coverage, 0.0);
    EXPECT_EQ(m.pieces, 0u);
  }
}

TEST(CutoutDecide, InkStatistics) {
  Picture p(200, 200);
  p.fill(50, 50, 70, 70, 0, 0, 0);  // a 20×20 black square
  InkStats s = p.ink();
  EXPECT_DOUBLE_EQ(s.ink_fraction, 400.0 / 40000);
  EXPECT_DOUBLE_EQ(s.solid_fraction, 256.0 / 400);  // the 16×16 core has a full 5×5 around it
  EXPECT_DOUBLE_EQ(s.grey_fraction, 1.0);
  Picture tiny(10, 4);  // under 5 rows: nothing is solid
  tiny.fill(0, 1, 10, 3, 0, 0, 0);
  EXPECT_EQ(tiny.ink().solid_fraction, 0.0);
}

TEST(CutoutDecide, LineDrawingVerdicts) {
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t period, stroke;  // vertical strokes `stroke` wide every `period` columns
    uint8_t r, g, b;
    uint8_t verdict;
  };
  // Verdict 7 is the line-drawing code. The red case repeats the first one's geometry, so colour
  // alone changes the answer. At 600 pixels the large drawing has 1-pixel strokes every 10
  // columns, the same pattern as the first.
  const Case cases[] = {
      {"thin black strokes, 10%", 200, 10, 1, 0, 0, 0, 7},
      {"same drawing in red", 200, 10, 1, 220, 0, 0, kNoObjection},
      {"strokes over 25%", 200, 4, 1, 0, 0, 0, kNoObjection},
      {"thick strokes are solid", 200, 50, 10, 0, 0, 0, kNoObjection},
      {"large drawing reduced to 600", 1200, 20, 2, 0, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.size, c.size);
    // Starts half a period in and stops before a stroke that would not fit whole, since fill does
    // no clipping.
    for (uint32_t x = c.period / 2; x + c.stroke <= c.size; x += c.period)
      p.fill(x, 0, x + c.stroke, c.size, c.r, c.g, c.b);
    // Keep the border white so the reference colour is the page.
    p.fill(0, 0, c.size, c.size / 20 + 1, 255, 255, 255);
    p.fill(0, c.size - c.size / 20 - 1, c.size, c.size, 255, 255, 255);
    EXPECT_EQ(p.drawing(), c.verdict);
  }
}

struct Mask {
  uint32_t w, h;
  std::vector<uint8_t> m;
  Mask(uint32_t w_, uint32_t h_, uint8_t v = 0) : w(w_), h(h_), m(size_t{w_} * h_, v) {}
  // Returns the mask itself so that several blobs can be chained inside one table entry.
  Mask& fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v = 255) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) m[size_t{y} * w + x] = v;
    return *this;
  }
  MaskStats stats() const { return mask_stats(m.data(), m.size(), w, h); }
  uint8_t verdict() const { return mask_verdict(m.data(), m.size(), w, h); }
};

TEST(CutoutDecide, MaskVerdicts) {
  struct Case {
    const char* name;
    Mask mask;
    uint8_t verdict;
    unsigned pieces, edges;
  };
  // A blob of 10×20 is 200 of 10000 pixels, 2%, and four of them are too many pieces. With the
  // last one shrunk to 9×10, 0.9%, it no longer counts as a piece. Size is judged before edges: 71
  // full rows touch three sides, yet the verdict is 2, not 4.
  const Case cases[] = {
      {"all zero", Mask(100, 100, 0), 1, 0, 0},
      {"all 255", Mask(100, 100, 255), 2, 1, 4},
      {"all 128 is off", Mask(100, 100, 128), 1, 0, 0},
      {"one centred object", Mask(100, 100).fill(30, 30, 70, 70), kNoObjection, 1, 0},
      {"four blobs of 2%", Mask(100, 100).fill(10, 10, 20, 30).fill(30, 10, 40, 30).fill(60, 10, 70, 30).fill(
                               10, 60, 20, 80),
       3, 4, 0},
      {"one blob under 1%", Mask(100, 100).fill(10, 10, 20, 30).fill(30, 10, 40, 30).fill(60, 10, 70, 30).fill(
                                10, 60, 19, 70),
       kNoObjection, 3, 0},
      {"touches left, right, bottom", Mask(100, 100).fill(0, 60, 100, 100), 4, 1, 3},
      {"touches left and bottom", Mask(100, 100).fill(0, 50, 80, 100), kNoObjection, 1, 2},
      {"just under 5%", Mask(100, 100).fill(40, 40, 89, 41).fill(40, 42, 89, 44).fill(40, 45, 89, 47), 1, 0, 0},
      {"over 70%", Mask(100, 100).fill(0, 0, 100, 71), 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskStats s = c.mask.stats();
    EXPECT_EQ(c.mask.verdict(), c.verdict);
    // For masks refused by size the piece and edge columns of the table are not compared.
    if (c.verdict != 1 && c.verdict != 2) {
      EXPECT_EQ(s.pieces, c.pieces);
      EXPECT_EQ(s.edges, c.edges);
    }
  }
}

TEST(CutoutDecide, LargeMasksAreSampledOnAGrid) {
  // 1000×500 -> 320×160 cells; the left 40% of columns on.
  Mask m(1000, 500);
  m.fill(0, 0, 400, 500);
  MaskStats s = m.stats();
  EXPECT_DOUBLE_EQ(s.coverage, 128.0 / 320);
  EXPECT_EQ(s.pieces, 1u);
  EXPECT_EQ(s.edges, 3u);  // top, bottom (40% of each) and left
}

}  // namespace
}  // namespace mosk::cutout::decide
