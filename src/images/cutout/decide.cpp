/*
 * Judges from pixel samples whether cutting out a picture is worthwhile, in two stages. Before
 * there is a mask, border_stats measures how even and light the frame is; ink_stats takes its
 * median colour as the background to count ink against, and line_drawing_verdict decides from
 * those fractions. Afterwards mask_stats reduces the mask to a small grid, and mask_verdict turns
 * its figures into the first reason that applies. Nothing is kept between calls.
 */
#include "images/cutout/decide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "images/resample.h"

namespace mosk::cutout {

namespace {

// The position of a text is the numeric value of its CutoutSkipReason, so the two lists must
// change together: code 6 gives "too-small".
constexpr std::string_view kTexts[] = {"busy-border",    "mask-too-small",      "mask-too-big",
                                       "many-pieces",    "touches-edges",       "already-transparent",
                                       "too-small",      "line-drawing"};

bool holds(size_t size, uint32_t w, uint32_t h, size_t per_pixel) {
  // Dividing the size rather than multiplying the dimensions keeps huge values from overflowing;
  // the zero tests come first because w is a divisor.
  return w != 0 && h != 0 && size / per_pixel / w >= h;
}

uint32_t round_half_away(double v) { return uint32_t(std::round(v)); }

}  // namespace

std::optional<std::string_view> skip_reason_text(uint8_t code) {
  if (code < std::size(kTexts)) return kTexts[code];
  return std::nullopt;
}

std::optional<CutoutSkipReason> skip_reason_from_text(std::string_view text) {
  for (size_t i = 0; i < std::size(kTexts); ++i)
    if (kTexts[i] == text) return CutoutSkipReason(i);
  return std::nullopt;
}

namespace decide {

uint8_t median_channel(const std::vector<Rgb>& samples, int channel) {
  std::vector<uint8_t> v;
  v.reserve(samples.size());
  for (const Rgb& s : samples) v.push_back(channel == 0 ? s.r : channel == 1 ? s.g : s.b);
  // An even count takes the upper of the two middle values: four samples give index 2. nth_element
  // puts just that value in place, without a full sort.
  auto mid = v.begin() + long(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

BorderStats border_stats(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h) {
  if (!holds(size, w, h, 3)) return {};
  const uint32_t band_rows = std::max(1u, round_half_away(h * 0.04));
  const uint32_t band_cols = std::max(1u, round_half_away(w * 0.04));
  const uint32_t bottom_start = band_rows > h ? 0 : h - band_rows;
  // A 1000 × 1000 picture has bands 40 pixels deep. The top and bottom bands are read at every
  // fifth row and column, the sides at every fifth row across all 40 columns. Row 0 lies in the
  // top band and fits any step, so samples is not empty when the medians are taken.
  const uint32_t band_row_step = std::min(std::max(1u, band_rows / 2), std::max(1u, h / 200));
  const uint32_t column_step = std::max(1u, w / 200);
  const uint32_t side_row_step = std::max(1u, h / 200);

  std::vector<Rgb> samples;
  auto take = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = rgb + (size_t{y} * w + x) * 3;
    samples.push_back({p[0], p[1], p[2]});
  };
  for (uint32_t y = 0; y < h; ++y) {
    bool band = y < band_rows || y >= bottom_start;
    if (band) {
      if (y % band_row_step != 0) continue;
      for (uint32_t x = 0; x < w; x += column_step) take(x, y);
    } else if (y % side_row_step == 0) {
      for (uint32_t x = 0; x < band_cols; ++x) take(x, y);
      for (uint32_t x = w - band_cols; x < w; ++x) take(x, y);
    }
  }
  BorderStats s;
  s.red = median_channel(samples, 0);
  s.green = median_channel(samples, 1);
  s.blue = median_channel(samples, 2);
  size_t uniform = 0;
  // A difference of 24 from the median still counts as uniform and 25 in one channel does not.
  for (const Rgb& p : samples)
    if (std::abs(p.r - s.red) <= 24 && std::abs(p.g - s.green) <= 24 && std::abs(p.b - s.blue) <= 24)
      ++uniform;
  s.uniform_fraction = double(uniform) / double(samples.size());
  s.luma = 0.299 * s.red + 0.587 * s.green + 0.114 * s.blue;
  return s;
}

// The all-zero record of a short buffer fails both tests, so it counts as not plain.
bool plain_border(const BorderStats& s) { return s.uniform_fraction >= 0.85 && s.luma >= 100; }

InkStats ink_stats(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h) {
  if (!holds(size, w, h, 3)) return {};
  std::vector<uint8_t> reduced;
  if (std::max(w, h) > 600) {
    // From here rgb, w and h describe the reduced copy, so reduced must outlive the reads below.
    // `size` still belongs to the input, hence the n * 3 passed to border_stats.
    images::FitSize fit = images::fit_inside(w, h, 600, 600);
    reduced = images::resize_area(rgb, w, h, 3, fit.width, fit.height);
    rgb = reduced.data();
    w = fit.width;
    h = fit.height;
  }
  const size_t n = size_t{w} * h;
  BorderStats ref = border_stats(rgb, n * 3, w, h);
  std::vector<uint8_t> ink(n, 0);
  size_t ink_count = 0, grey = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgb + 3 * i;
    // One channel more than 40 from the border colour makes a pixel ink. On white, (60, 70, 80) is
    // grey ink with a spread of 20, while (200, 30, 30) is coloured ink.
    if (std::abs(p[0] - ref.red) > 40 || std::abs(p[1] - ref.green) > 40 || std::abs(p[2] - ref.blue) > 40) {
      ink[i] = 1;
      ++ink_count;
      auto [lo, hi] = std::minmax({p[0], p[1], p[2]});
      if (hi - lo < 24) ++grey;
    }
  }
  // The later fractions divide by ink_count. A blank picture returns zeros instead, which
  // line_drawing_verdict takes as no objection.
  if (ink_count == 0) return {};
  // Summed-area table: sat[(y) * (w + 1) + x] = ink in rows < y, columns < x.
  const size_t sw = size_t{w} + 1;
  std::vector<uint32_t> sat(sw * (size_t{h} + 1), 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t row = 0;
    for (uint32_t x = 0; x < w; ++x) {
      row += ink[size_t{y} * w + x];
      sat[(y + 1) * sw + x + 1] = sat[y * sw + x + 1] + row;
    }
  }
  size_t solid = 0;
  for (uint32_t y = 2; y + 2 < h; ++y)
    for (uint32_t x = 2; x + 2 < w; ++x) {
      if (!ink[size_t{y} * w + x]) continue;
      // The sum covers the 5 × 5 square around the pixel, and 25 means it is all ink. A 10 × 10
      // block has 36 solid pixels in 100, a line four pixels wide has none.
      uint32_t sum = sat[(y + 3) * sw + x + 3] - sat[(y - 2) * sw + x + 3] - sat[(y + 3) * sw + x - 2] +
                     sat[(y - 2) * sw + x - 2];
      if (sum == 25) ++solid;
    }
  InkStats s;
  s.ink_fraction = double(ink_count) / double(n);
  s.solid_fraction = double(solid) / double(ink_count);
  s.grey_fraction = double(grey) / double(ink_count);
  return s;
}

uint8_t line_drawing_verdict(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h) {
  return line_drawing_verdict(ink_stats(rgb, size, w, h));
}

uint8_t line_drawing_verdict(const InkStats& s) {
  // Thin, sparse and nearly colourless ink must all hold: solid 0.1, ink 0.08 and grey 0.95 is a
  // drawing, but grey 0.5 is not.
  bool drawing = s.solid_fraction < 0.4 && s.ink_fraction > 0 && s.ink_fraction <= 0.2 && s.grey_fraction >= 0.9;
  return drawing ? uint8_t(CutoutSkipReason::LineDrawing) : kNoObjection;
}

MaskStats mask_stats(const uint8_t* mask, size_t size, uint32_t w, uint32_t h) {
  if (!holds(size, w, h, 1)) return {};
  // The longer side shrinks to at most 320 cells and small masks are not enlarged. A 1600 × 800
  // mask becomes 320 × 160, where cell column 10 reads mask column 50.
  const double scale = std::min(320.0 / std::max(w, h), 1.0);
  const uint32_t gw = std::max(1u, round_half_away(w * scale));
  const uint32_t gh = std::max(1u, round_half_away(h * scale));
  const size_t cells = size_t{gw} * gh;
  std::vector<uint8_t> on(cells, 0);
  size_t on_count = 0;
  for (uint32_t y = 0; y < gh; ++y) {
    size_t row = size_t(uint64_t{h} * y / gh);
    for (uint32_t x = 0; x < gw; ++x) {
      size_t col = size_t(uint64_t{w} * x / gw);
      if (mask[row * w + col] > 128) {
        on[size_t{y} * gw + x] = 1;
        ++on_count;
      }
    }
  }
  MaskStats s;
  s.coverage = double(on_count) / double(cells);

  // Specks under one percent of the grid do not count as pieces; with 51,200 cells a piece needs
  // 512.
  const size_t min_piece = size_t(std::ceil(0.01 * double(cells)));
  std::vector<uint8_t> seen(cells, 0);
  std::vector<size_t> stack;
  for (size_t start = 0; start < cells; ++start) {
    if (!on[start] || seen[start]) continue;
    size_t group = 0;
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      size_t i = stack.back();
      stack.pop_back();
      ++group;
      size_t x = i % gw, y = i / gw;
      auto visit = [&](size_t j) {
        // Cells are marked when pushed, not when popped, so none enters the stack twice. Only the
        // four direct neighbours join, so cells touching at a corner are separate pieces.
        if (on[j] && !seen[j]) seen[j] = 1, stack.push_back(j);
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < gw) visit(i + 1);
      if (y > 0) visit(i - gw);
      if (y + 1 < gh) visit(i + gw);
    }
    if (group >= min_piece) ++s.pieces;
  }

  size_t top = 0, bottom = 0, left = 0, right = 0;
  for (uint32_t x = 0; x < gw; ++x) top += on[x], bottom += on[size_t{gh - 1} * gw + x];
  for (uint32_t y = 0; y < gh; ++y) left += on[size_t{y} * gw], right += on[size_t{y} * gw + gw - 1];
  // An edge counts when more than a tenth of its cells are on: 33 of 320, not 32.
  s.edges = unsigned(double(top) / gw > 0.1) + unsigned(double(bottom) / gw > 0.1) +
            unsigned(double(left) / gh > 0.1) + unsigned(double(right) / gh > 0.1);
  return s;
}

uint8_t mask_verdict(const uint8_t* mask, size_t size, uint32_t w, uint32_t h) {
  MaskStats s = mask_stats(mask, size, w, h);
  // The first match wins, so a mask covering 75% and touching four edges is reported as too big.
  // An unusable buffer has coverage 0 and ends here.
  if (s.coverage < 0.05) return uint8_t(CutoutSkipReason::MaskTooSmall);
  if (s.coverage > 0.7) return uint8_t(CutoutSkipReason::MaskTooBig);
  if (s.pieces > 3) return uint8_t(CutoutSkipReason::ManyPieces);
  if (s.edges >= 3) return uint8_t(CutoutSkipReason::TouchesEdges);
  return kNoObjection;
}

}  // namespace decide
}  // namespace mosk::cutout
