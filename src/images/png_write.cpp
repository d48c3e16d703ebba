// The PNG writer. Every row is filtered, and the filtered stream is deflated
// in fixed bands of bytes side by side on a few threads. Each band is a
// deflate stream of its own, primed with the 32 KiB of the stream before it
// (as parallel gzip tools do, so a band compresses nearly as well as in one
// long stream); all but the last end on a byte boundary with a sync flush,
// so the bands joined are one zlib stream, its Adler-32 combined from
// theirs. The bands are cut by position in the stream, never by thread
// count: the same pixels always give the same bytes.
//
// Default is libpng's own default writing: zlib's default level with the
// filtered strategy, its window narrowed for small images as libpng does,
// and for each row the filter whose bytes, read as signed, have the least
// sum of magnitudes (ties to the lower filter type). A picture of one band
// gives the very zlib stream libpng writes.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "images/formats.h"
#include "util/big_buffer.h"
#include "util/parallel.h"

namespace mosk::images::detail {

namespace {

constexpr size_t kBandBytes = size_t{256} << 10;
constexpr size_t kWindow = size_t{32} << 10;

// The row filters by their type byte.
namespace row_filter {
enum : uint8_t { None, Sub, Up, Average, Paeth };
}

struct Settings {
  int level;
  int strategy;
  bool adaptive;  // else every row Up
};

Settings settings_of(PngEffort effort) {
  if (effort == PngEffort::Fast) return {1, Z_DEFAULT_STRATEGY, false};
  return {Z_DEFAULT_COMPRESSION, Z_FILTERED, true};
}

// The window libpng gives a stream of `size` bytes: 32 KiB, narrowed while
// half of it still holds the whole stream and a match's lookahead.
int window_bits(size_t size) {
  int bits = 15;
  if (size <= 16384)
    for (size_t half = size_t{1} << 14; size + 262 <= half; half >>= 1) --bits;
  return std::max(bits, 9);
}

// The zlib header libpng writes: zlib's, for these settings, with the
// window a small stream claims narrowed to the least that holds it.
std::array<uint8_t, 2> zlib_header(size_t size, int bits, const Settings& s) {
  const int level = s.level == Z_DEFAULT_COMPRESSION ? 6 : s.level;
  const unsigned flevel = s.strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned cinfo = unsigned(bits - 8);
  if (size <= 16384)
    while (cinfo > 0 && size <= size_t{1} << (cinfo + 7)) --cinfo;
  const unsigned header = (cinfo << 12 | unsigned(Z_DEFLATED) << 8) | flevel << 6;
  return {uint8_t(header >> 8), uint8_t(header + 31 - header % 31)};
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  put_be32(out, uint32_t(size));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Bytes [j0, j1) of row `cur` under `filter`; `prev` is the row above, null
// on the first row (whose row above counts as zeros); `bpp` bytes a pixel.
void filter_span(uint8_t filter, const uint8_t* cur, const uint8_t* prev, size_t bpp, size_t j0, size_t j1,
                 uint8_t* out) {
  // Below `k` a byte has no left neighbour.
  const size_t k = std::clamp(bpp, j0, j1);
  out -= j0;
  if (prev == nullptr) {
    // With zeros above, Up is None and Paeth is Sub.
    if (filter == row_filter::Up) filter = row_filter::None;
    if (filter == row_filter::Paeth) filter = row_filter::Sub;
  }
  switch (filter) {
    case row_filter::None:
      std::memcpy(out + j0, cur + j0, j1 - j0);
      break;
    case row_filter::Sub:
      for (size_t j = j0; j < k; ++j) out[j] = cur[j];
      for (size_t j = k; j < j1; ++j) out[j] = uint8_t(cur[j] - cur[j - bpp]);
      break;
    case row_filter::Up:
      for (size_t j = j0; j < j1; ++j) out[j] = uint8_t(cur[j] - prev[j]);
      break;
    case row_filter::Average:
      if (prev == nullptr) {
        for (size_t j = j0; j < k; ++j) out[j] = cur[j];
        for (size_t j = k; j < j1; ++j) out[j] = uint8_t(cur[j] - (cur[j - bpp] >> 1));
      } else {
        for (size_t j = j0; j < k; ++j) out[j] = uint8_t(cur[j] - (prev[j] >> 1));
        for (size_t j = k; j < j1; ++j) out[j] = uint8_t(cur[j] - ((cur[j - bpp] + prev[j]) >> 1));
      }
      break;
    default:  // Paeth
      for (size_t j = j0; j < k; ++j) out[j] = uint8_t(cur[j] - prev[j]);
      for (size_t j = k; j < j1; ++j) {
        const int a = cur[j - bpp], b = prev[j], c = prev[j - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        out[j] = uint8_t(cur[j] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      break;
  }
}

// The filters libpng tries on an image of these dimensions: a single row
// has no row above, a single column no pixel to the left.
uint8_t filters_tried(uint32_t w, uint32_t h) {
  uint8_t mask = 0x1f;
  if (h == 1) mask &= uint8_t(~((1 << row_filter::Up) | (1 << row_filter::Average) | (1 << row_filter::Paeth)));
  if (w == 1) mask &= uint8_t(~((1 << row_filter::Sub) | (1 << row_filter::Average) | (1 << row_filter::Paeth)));
  return mask;
}

// The filter of least sum of magnitudes for one row, the lower type on a
// tie. A candidate is given up as soon as it is worse than the best so far.
uint8_t choose_filter(const uint8_t* cur, const uint8_t* prev, size_t row_bytes, size_t bpp, uint8_t tried) {
  constexpr size_t kSpan = 4096;
  uint8_t span[kSpan];
  uint8_t best = row_filter::None;
  size_t best_sum = SIZE_MAX;
  for (uint8_t f = row_filter::None; f <= row_filter::Paeth; ++f) {
    if (!(tried & (1 << f))) continue;
    size_t sum = 0;
    for (size_t j0 = 0; j0 < row_bytes && sum <= best_sum; j0 += kSpan) {
      const size_t j1 = std::min(row_bytes, j0 + kSpan);
      filter_span(f, cur, prev, bpp, j0, j1, span);
      for (size_t i = 0; i < j1 - j0; ++i) sum += span[i] < 128 ? span[i] : 256 - span[i];
    }
    if (sum < best_sum) {
      best_sum = sum;
      best = f;
    }
  }
  return best;
}

struct Rows {
  const uint8_t* pixels;
  size_t row_bytes;
  size_t bpp;
  const std::vector<uint8_t>& filters;  // one a row
};

// Bytes [from, to) of the filtered stream: each row is its filter type and
// its filtered bytes.
void filtered_stream(const Rows& im, size_t from, size_t to, uint8_t* out) {
  const size_t stride = im.row_bytes + 1;
  while (from < to) {
    const size_t y = from / stride, row_start = y * stride, stop = std::min(to, row_start + stride);
    if (from == row_start) {
      *out++ = im.filters[y];
      if (++from == stop) continue;
    }
    const uint8_t* cur = im.pixels + y * im.row_bytes;
    const size_t j0 = from - row_start - 1, j1 = stop - row_start - 1;
    filter_span(im.filters[y], cur, y ? cur - im.row_bytes : nullptr, im.bpp, j0, j1, out);
    out += j1 - j0;
    from = stop;
  }
}

struct Band {
  std::unique_ptr<uint8_t[]> deflated;
  size_t size = 0;
  uLong adler = 1;
  size_t raw_size = 0;
  bool failed = false;
};

// Deflates band `b` of a filtered stream of `total` bytes, primed with the
// window of the stream before it. `scratch` holds at least kWindow + kBandBytes bytes. The output
// goes into room for the worst case left uninitialised: only the pages
// deflate writes are ever touched, so a band costs what it compressed to.
void deflate_band(const Rows& im, const Settings& s, int bits, size_t total, size_t b, uint8_t* scratch,
                  Band& band) {
  const size_t begin = b * kBandBytes, end = std::min(total, begin + kBandBytes);
  const size_t primed = std::min(begin, kWindow);
  const bool last = end == total;
  filtered_stream(im, begin - primed, end, scratch);
  const uint8_t* data = scratch + primed;
  band.raw_size = end - begin;
  band.adler = adler32(1, data, uInt(band.raw_size));
  z_stream z{};
  if (deflateInit2(&z, s.level, Z_DEFLATED, -bits, 8, s.strategy) != Z_OK) {
    band.failed = true;
    return;
  }
  if (primed > 0 && deflateSetDictionary(&z, scratch, uInt(primed)) != Z_OK) {
    band.failed = true;
    deflateEnd(&z);
    return;
  }
  // The sync flush's empty block and the last bits fit in the margin.
  const size_t room = deflateBound(&z, uLong(band.raw_size)) + 64;
  band.deflated.reset(new uint8_t[room]);
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = uInt(band.raw_size);
  z.next_out = band.deflated.get();
  z.avail_out = uInt(room);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  band.failed = last ? rc != Z_STREAM_END : rc != Z_OK || z.avail_in != 0 || z.avail_out == 0;
  band.size = room - z.avail_out;
  deflateEnd(&z);
}

}  // namespace

std::vector<uint8_t> encode_png(const uint8_t* pixels, uint32_t w, uint32_t h, int channels, PngEffort effort,
                                size_t threads) {
  const Settings s = settings_of(effort);
  const size_t row_bytes = size_t{w} * channels, bpp = size_t(channels);
  const size_t total = (row_bytes + 1) * h;
  const int bits = window_bits(total);

  std::vector<uint8_t> filters(h, row_filter::Up);
  if (s.adaptive) {
    const uint8_t tried = filters_tried(w, h);
    parallel_rows(h, total * 5, [&](size_t y0, size_t y1) {
      for (size_t y = y0; y < y1; ++y) {
        const uint8_t* cur = pixels + y * row_bytes;
        filters[y] = choose_filter(cur, y ? cur - row_bytes : nullptr, row_bytes, bpp, tried);
      }
    }, threads);
  }

  const Rows im{pixels, row_bytes, bpp, filters};
  const size_t bands = (total + kBandBytes - 1) / kBandBytes;
  std::vector<Band> parts(bands);
  parallel_items(bands, total * (s.adaptive ? 16 : 8), [&](size_t b) {
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[kWindow + kBandBytes]);
    deflate_band(im, s, bits, total, b, scratch.get(), parts[b]);
  }, threads);
  size_t deflated = 0;
  uLong adler = 1;
  for (const Band& band : parts) {
    if (band.failed) throw ImageError(ImageError::Kind::Invalid, "cannot encode PNG: compression failed");
    deflated += band.size;
    adler = adler32_combine(adler, band.adler, z_off_t(band.raw_size));
  }

  std::vector<uint8_t> out = reserved_bytes(deflated + 128);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // 8 bits a sample, RGB or RGBA; deflate, adaptive filtering, no interlace.
  ihdr.insert(ihdr.end(), {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  const uint8_t srgb = 0;  // perceptual
  put_chunk(out, "sRGB", &srgb, 1);
  // One IDAT: the zlib header, the bands, the Adler-32.
  put_be32(out, uint32_t(deflated + 6));
  const size_t crc_from = out.size();
  const std::array<uint8_t, 2> header = zlib_header(total, bits, s);
  out.insert(out.end(), {'I', 'D', 'A', 'T', header[0], header[1]});
  for (Band& band : parts) {
    out.insert(out.end(), band.deflated.get(), band.deflated.get() + band.size);
    band.deflated.reset();
  }
  put_be32(out, uint32_t(adler));
  put_be32(out, uint32_t(crc32(0, out.data() + crc_from, uInt(out.size() - crc_from))));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace mosk::images::detail
