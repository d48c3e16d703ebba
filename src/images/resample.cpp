#include "images/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "util/parallel.h"
#include "util/big_buffer.h"

// The sums over rows are plain loops over bytes; GCC's default cost model
// at -O2 leaves them scalar, which makes resampling a 10-megapixel picture
// about half again slower. Set after the includes, so it covers this
// file's own functions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

namespace mosk::images {

namespace {

constexpr int kPrecisionBits = 22;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// For each output position: the first input index and the fixed-point weights
// of the inputs it reads. The weights of one output sum to 1 << kPrecisionBits.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int32_t> weights;  // `stride` entries per output
  size_t stride = 0;
  // Whether every sum of 8-bit samples under these weights, with the
  // rounding half added, fits a 32-bit integer: then the sums are taken in
  // 32 bits (the same values, twice as many per vector register).
  bool narrow = false;
};

// The taps of the outputs first_out .. first_out + n - 1 of a resampling of
// `in` samples to `out` (entry k belongs to output first_out + k).
Taps lanczos_taps(uint32_t in, uint64_t out, uint64_t first_out, uint32_t n) {
  double scale = double(in) / double(out);
  double filter_scale = std::max(scale, 1.0);
  double support = 3.0 * filter_scale;
  Taps t;
  t.stride = size_t(std::ceil(support)) * 2 + 1;
  t.first.resize(n);
  t.count.resize(n);
  t.weights.assign(t.stride * n, 0);
  std::vector<double> w(t.stride);
  int64_t widest = 0;  // the largest sum of positive (or of negative) weights
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t o = first_out + k;
    double center = (double(o) + 0.5) * scale;
    int64_t lo = std::max<int64_t>(int64_t(center - support + 0.5), 0);
    int64_t hi = std::min<int64_t>(int64_t(center + support + 0.5), in);
    size_t taps = std::min<size_t>(size_t(hi - lo), t.stride);
    double sum = 0;
    for (size_t i = 0; i < taps; ++i) {
      w[i] = lanczos3((double(lo + int64_t(i)) - center + 0.5) / filter_scale);
      sum += w[i];
    }
    int32_t* dst = &t.weights[k * t.stride];
    int64_t total = 0;
    size_t biggest = 0;
    for (size_t i = 0; i < taps; ++i) {
      dst[i] = int32_t(std::lround((sum != 0 ? w[i] / sum : 0) * (1 << kPrecisionBits)));
      total += dst[i];
      if (dst[i] > dst[biggest]) biggest = i;
    }
    // Rounding must not brighten or darken a flat area.
    if (taps) dst[biggest] += int32_t((int64_t{1} << kPrecisionBits) - total);
    int64_t positive = 0, negative = 0;
    for (size_t i = 0; i < taps; ++i) (dst[i] > 0 ? positive : negative) += dst[i];
    widest = std::max({widest, positive, -negative});
    t.first[k] = uint32_t(lo);
    t.count[k] = uint32_t(taps);
  }
  t.narrow = widest * 255 + (int64_t{1} << kPrecisionBits) < int64_t{INT32_MAX};
  return t;
}

Taps lanczos_taps(uint32_t in, uint32_t out) { return lanczos_taps(in, out, 0, out); }

uint8_t clamp_fixed(int64_t acc) {
  acc += int64_t{1} << (kPrecisionBits - 1);
  acc >>= kPrecisionBits;
  return uint8_t(std::clamp<int64_t>(acc, 0, 255));
}

// One row of sw pixels to the dw outputs of `t`, sums in Acc.
template <class Acc>
void horizontal_row(const uint8_t* row, uint8_t* dst, int c, const Taps& t) {
  const uint32_t dw = uint32_t(t.first.size());
  for (uint32_t x = 0; x < dw; ++x) {
    const int32_t* w = &t.weights[x * t.stride];
    const uint8_t* s = row + size_t{t.first[x]} * c;
    const uint32_t n = t.count[x];
    if (c == 3) {
      Acc a0 = 0, a1 = 0, a2 = 0;
      for (uint32_t i = 0; i < n; ++i, s += 3) {
        Acc k = w[i];
        a0 += k * s[0], a1 += k * s[1], a2 += k * s[2];
      }
      dst[size_t{x} * 3] = clamp_fixed(a0);
      dst[size_t{x} * 3 + 1] = clamp_fixed(a1);
      dst[size_t{x} * 3 + 2] = clamp_fixed(a2);
      continue;
    }
    for (int ch = 0; ch < c; ++ch) {
      Acc acc = 0;
      for (uint32_t i = 0; i < n; ++i) acc += Acc{w[i]} * s[size_t{i} * c + ch];
      dst[size_t{x} * c + ch] = clamp_fixed(acc);
    }
  }
}

void horizontal_row(const uint8_t* row, uint8_t* dst, int c, const Taps& t) {
  if (t.narrow)
    horizontal_row<int32_t>(row, dst, c, t);
  else
    horizontal_row<int64_t>(row, dst, c, t);
}

// One output row from the source rows the vertical taps of output y read;
// row(r) gives source row r, `acc` holds row_len sums.
template <class Acc, class RowOf>
void vertical_row(size_t y, size_t row_len, const Taps& t, RowOf&& row, std::vector<Acc>& acc, uint8_t* dst) {
  std::fill(acc.begin(), acc.end(), Acc{0});
  const int32_t* wt = &t.weights[y * t.stride];
  Acc* a = acc.data();
  for (uint32_t i = 0; i < t.count[y]; ++i) {
    const uint8_t* s = row(t.first[y] + i);
    const Acc k = wt[i];
    for (size_t j = 0; j < row_len; ++j) a[j] += k * Acc{s[j]};
  }
  for (size_t j = 0; j < row_len; ++j) dst[j] = clamp_fixed(a[j]);
}

// Output rows [y0, y1) of the vertical taps `t` over rows of row_len bytes.
template <class RowOf>
void vertical_rows(size_t y0, size_t y1, size_t row_len, const Taps& t, RowOf&& row, uint8_t* out) {
  if (t.narrow) {
    std::vector<int32_t> acc(row_len);
    for (size_t y = y0; y < y1; ++y) vertical_row(y, row_len, t, row, acc, out + y * row_len);
  } else {
    std::vector<int64_t> acc(row_len);
    for (size_t y = y0; y < y1; ++y) vertical_row(y, row_len, t, row, acc, out + y * row_len);
  }
}

// Each of h rows of sw pixels to the outputs of `t`.
std::vector<uint8_t> apply_horizontal(const uint8_t* src, uint32_t sw, uint32_t h, int c, const Taps& t) {
  const uint32_t dw = uint32_t(t.first.size());
  std::vector<uint8_t> out = zeroed_bytes(size_t{dw} * h * c);
  parallel_rows(h, size_t{dw} * h * c * t.stride, [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) horizontal_row(src + y * sw * c, out.data() + y * dw * c, c, t);
  });
  return out;
}

// Columns of w pixels to the outputs of `t`; `src` starts at source row
// first_row (every row the taps read is there).
std::vector<uint8_t> apply_vertical(const uint8_t* src, uint32_t w, int c, const Taps& t, uint32_t first_row) {
  const uint32_t dh = uint32_t(t.first.size());
  size_t row_len = size_t{w} * c;
  std::vector<uint8_t> out = zeroed_bytes(row_len * dh);
  parallel_rows(dh, row_len * dh * t.stride, [&](size_t y0, size_t y1) {
    vertical_rows(y0, y1, row_len, t, [&](size_t r) { return src + (r - first_row) * row_len; }, out.data());
  });
  return out;
}

// Both passes at once into `out` (dw × dh × c bytes): each part of the
// output rows narrows the source rows it reads as it reaches them, keeping
// only the last `stride` of them, so no narrowed copy of the whole picture
// is ever held. The bytes are those of the horizontal pass followed by the
// vertical one; rows next to a part's edge are narrowed by both parts.
void apply_both(const uint8_t* src, uint32_t sw, uint32_t sh, int c, const Taps& across, const Taps& down, uint8_t* out) {
  const uint32_t dw = uint32_t(across.first.size()), dh = uint32_t(down.first.size());
  const size_t row_len = size_t{dw} * c;
  const size_t work = row_len * (size_t{dh} * down.stride + size_t{sh} * across.stride);
  parallel_rows(dh, work, [&](size_t y0, size_t y1) {
    // The window of source rows an output row reads never spans more than
    // `stride` rows and only moves down, so row r can live in slot r % stride.
    const size_t slots = down.stride;
    std::vector<uint8_t> ring(slots * row_len);
    std::vector<int64_t> held(slots, -1);
    auto row = [&](size_t r) -> const uint8_t* {
      size_t slot = r % slots;
      uint8_t* p = ring.data() + slot * row_len;
      if (held[slot] != int64_t(r)) {
        horizontal_row(src + r * sw * c, p, c, across);
        held[slot] = int64_t(r);
      }
      return p;
    };
    vertical_rows(y0, y1, row_len, down, row, out);
  });
}

// Exact coverage of output pixel o over input pixels, in units where an input
// pixel is `out` long and an output pixel `in` long.
struct Spans {
  std::vector<uint32_t> first;
  std::vector<std::vector<uint64_t>> weights;
};

Spans area_spans(uint32_t in, uint32_t out) {
  Spans s;
  s.first.resize(out);
  s.weights.resize(out);
  for (uint32_t o = 0; o < out; ++o) {
    uint64_t a = uint64_t{o} * in, b = uint64_t{o + 1} * in;  // output span
    uint64_t i0 = a / out, i1 = (b + out - 1) / out;          // inputs touched
    s.first[o] = uint32_t(i0);
    for (uint64_t i = i0; i < i1 && i < in; ++i) {
      uint64_t lo = std::max(a, i * out), hi = std::min(b, (i + 1) * out);
      s.weights[o].push_back(hi - lo);
    }
  }
  return s;
}

}  // namespace

std::vector<uint8_t> resize_lanczos3(const uint8_t* src, uint32_t sw, uint32_t sh, int channels,
                                     uint32_t dw, uint32_t dh) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || channels < 1) return {};
  std::vector<uint8_t> out = zeroed_bytes(size_t{dw} * dh * channels);
  resize_lanczos3_into(src, sw, sh, channels, dw, dh, out.data());
  return out;
}

void resize_lanczos3_into(const uint8_t* src, uint32_t sw, uint32_t sh, int channels, uint32_t dw, uint32_t dh,
                          uint8_t* out) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || channels < 1) return;
  const size_t c = size_t(channels);
  if (sw == dw && sh == dh) {
    std::copy_n(src, size_t{sw} * sh * c, out);
    return;
  }
  if (sh == dh) {
    Taps t = lanczos_taps(sw, dw);
    parallel_rows(sh, size_t{dw} * sh * c * t.stride, [&](size_t y0, size_t y1) {
      for (size_t y = y0; y < y1; ++y) horizontal_row(src + y * sw * c, out + y * dw * c, channels, t);
    });
    return;
  }
  Taps down = lanczos_taps(sh, dh);
  if (sw == dw) {
    const size_t row_len = size_t{sw} * c;
    parallel_rows(dh, row_len * dh * down.stride, [&](size_t y0, size_t y1) {
      vertical_rows(y0, y1, row_len, down, [&](size_t r) { return src + r * row_len; }, out);
    });
    return;
  }
  apply_both(src, sw, sh, channels, lanczos_taps(sw, dw), down, out);
}

std::vector<uint8_t> resize_lanczos3_window(const uint8_t* src, uint32_t sw, uint32_t sh, int channels, uint64_t dw,
                                            uint64_t dh, const PixelWindow& win) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || channels < 1 || win.width == 0 || win.height == 0) return {};
  if (win.x > dw || win.width > dw - win.x || win.y > dh || win.height > dh - win.y) return {};
  const size_t c = size_t(channels);
  // The source rows the window's output rows read.
  uint32_t row_lo = 0, row_hi = 0;
  std::optional<Taps> vertical;
  if (dh != sh) {
    vertical = lanczos_taps(sh, dh, win.y, win.height);
    row_lo = *std::min_element(vertical->first.begin(), vertical->first.end());
    for (size_t k = 0; k < vertical->first.size(); ++k)
      row_hi = std::max(row_hi, vertical->first[k] + vertical->count[k]);
    row_hi = std::max(row_hi, row_lo + 1);
  } else {
    row_lo = uint32_t(win.y);
    row_hi = uint32_t(win.y + win.height);
  }
  // Those rows, narrowed to the window's columns.
  std::vector<uint8_t> mid;
  const uint8_t* rows = src + size_t{row_lo} * sw * c;
  if (dw != sw) {
    mid = apply_horizontal(rows, sw, row_hi - row_lo, channels, lanczos_taps(sw, dw, win.x, win.width));
  } else {
    mid.resize(size_t{win.width} * (row_hi - row_lo) * c);
    for (uint32_t y = 0; y < row_hi - row_lo; ++y)
      std::copy_n(rows + (size_t{y} * sw + win.x) * c, size_t{win.width} * c, mid.data() + size_t{y} * win.width * c);
  }
  if (!vertical) return mid;
  return apply_vertical(mid.data(), win.width, channels, *vertical, row_lo);
}

std::vector<uint8_t> resize_area(const uint8_t* src, uint32_t sw, uint32_t sh, int channels,
                                 uint32_t dw, uint32_t dh) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || channels < 1) return {};
  const size_t c = size_t(channels);
  if (sw == dw && sh == dh) return std::vector<uint8_t>(src, src + size_t{sw} * sh * c);
  Spans xs = area_spans(sw, dw), ys = area_spans(sh, dh);
  const uint64_t total = uint64_t{sw} * sh;
  std::vector<uint8_t> out = zeroed_bytes(size_t{dw} * dh * c);
  parallel_rows(dh, size_t{sw} * sh * c, [&](size_t y0, size_t y1) {
    std::vector<uint64_t> acc(size_t{dw} * c);
    for (size_t y = y0; y < y1; ++y) {
      std::fill(acc.begin(), acc.end(), 0);
      for (size_t k = 0; k < ys.weights[y].size(); ++k) {
        const uint8_t* row = src + size_t{ys.first[y] + k} * sw * c;
        uint64_t wy = ys.weights[y][k];
        for (uint32_t x = 0; x < dw; ++x) {
          for (size_t ch = 0; ch < c; ++ch) {
            uint64_t s = 0;
            const uint8_t* p = row + size_t{xs.first[x]} * c + ch;
            for (uint64_t wx : xs.weights[x]) s += wx * *p, p += c;
            acc[x * c + ch] += s * wy;
          }
        }
      }
      uint8_t* dst = out.data() + y * dw * c;
      for (size_t j = 0; j < acc.size(); ++j) dst[j] = uint8_t((acc[j] + total / 2) / total);
    }
  });
  return out;
}

FitSize fit_inside(uint32_t w, uint32_t h, uint32_t max_w, uint32_t max_h) {
  if (w == 0 || h == 0 || (w <= max_w && h <= max_h)) return {w, h};
  double k = std::min(double(max_w) / w, double(max_h) / h);
  auto side = [k](uint32_t s) {
    return std::max<uint32_t>(1, uint32_t(std::llround(s * k)));
  };
  return {side(w), side(h)};
}

}  // namespace mosk::images
