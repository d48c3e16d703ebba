// The fast PNG writer: every row filtered with Up, the rows deflated at zlib
// level 1 in fixed bands of rows, each band on its own, on a few threads.
// The bands are cut by row count, never by thread count, and each ends on a
// byte boundary (a sync flush), so the stream is one valid zlib stream and
// the same pixels always give the same bytes.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "images/formats.h"
#include "util/big_buffer.h"
#include "util/parallel.h"

namespace mosk::images::detail {

namespace {

constexpr size_t kBandRows = 64;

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

struct Band {
  std::unique_ptr<uint8_t[]> deflated;
  size_t size = 0;
  uLong adler = 1;
  size_t raw_size = 0;
  bool failed = false;
};

// Rows [y0, y1) filtered with Up and deflated raw; the last band finishes
// the stream, the others end with a sync flush. The output goes into room
// for the worst case that is left uninitialised: only the pages deflate
// writes are ever touched, so a band costs what it compressed to.
void deflate_band(const uint8_t* pixels, size_t row_bytes, size_t y0, size_t y1, bool last, Band& band) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    band.failed = true;
    return;
  }
  std::vector<uint8_t> row(row_bytes + 1);
  const size_t room = deflateBound(&z, uLong((row_bytes + 1) * (y1 - y0))) + 64;
  band.deflated.reset(new uint8_t[room]);
  z.next_out = band.deflated.get();
  z.avail_out = uInt(room);
  for (size_t y = y0; y < y1 && !band.failed; ++y) {
    const uint8_t* cur = pixels + y * row_bytes;
    row[0] = 2;  // Up
    if (y == 0) {
      std::memcpy(row.data() + 1, cur, row_bytes);
    } else {
      const uint8_t* prev = cur - row_bytes;
      for (size_t i = 0; i < row_bytes; ++i) row[i + 1] = uint8_t(cur[i] - prev[i]);
    }
    band.adler = adler32(band.adler, row.data(), uInt(row.size()));
    band.raw_size += row.size();
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    int flush = y + 1 < y1 ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    int rc = deflate(&z, flush);
    if (z.avail_in != 0 || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)) band.failed = true;
  }
  band.size = room - z.avail_out;
  deflateEnd(&z);
}

}  // namespace

std::vector<uint8_t> encode_png_fast(const uint8_t* pixels, uint32_t w, uint32_t h, int channels) {
  const size_t row_bytes = size_t{w} * channels;
  const size_t bands = (size_t{h} + kBandRows - 1) / kBandRows;
  std::vector<Band> parts(bands);
  parallel_rows(bands, row_bytes * h * 8, [&](size_t b0, size_t b1) {
    for (size_t b = b0; b < b1; ++b)
      deflate_band(pixels, row_bytes, b * kBandRows, std::min<size_t>(h, (b + 1) * kBandRows), b + 1 == bands,
                   parts[b]);
  });
  size_t deflated = 0;
  for (const Band& band : parts) {
    if (band.failed) throw ImageError(ImageError::Kind::Invalid, "cannot encode PNG: compression failed");
    deflated += band.size;
  }
  uLong adler = 1;
  for (const Band& band : parts) adler = adler32_combine(adler, band.adler, z_off_t(band.raw_size));

  std::vector<uint8_t> out = reserved_bytes(deflated + 128);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  const uint8_t srgb = 0;  // perceptual
  put_chunk(out, "sRGB", &srgb, 1);
  // One IDAT: the zlib header (deflate, 32K window, fastest), the bands, the Adler-32.
  put_be32(out, uint32_t(deflated + 6));
  size_t crc_from = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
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
