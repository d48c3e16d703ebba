#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "images/codec.h"
#include "images/formats.h"
#include "support/libpng_reference.h"

namespace mosk::images {
namespace images_png_write_test {

// A picture in which every filter wins somewhere: flat patches, horizontal,
// vertical and diagonal ramps and noise, with an alpha that is clear,
// opaque and ramped in turn.
std::vector<uint8_t> scene(uint32_t w, uint32_t h, int channels) {
  std::vector<uint8_t> px(size_t{w} * h * size_t(channels));
  uint32_t seed = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 27) - 16;
      uint8_t* p = &px[(size_t{y} * w + x) * size_t(channels)];
      for (int c = 0; c < 3; ++c) {
        switch ((y / 7 + x / 101) % 5) {
          case 0: p[c] = uint8_t(200 + 10 * c); break;
          case 1: p[c] = uint8_t(3 * x + 40 * c); break;
          case 2: p[c] = uint8_t(2 * y + 30 * c); break;
          case 3: p[c] = uint8_t(2 * (x + y) + c); break;
          default: p[c] = uint8_t(128 + 4 * noise + c); break;
        }
      }
      if (channels == 4) p[3] = x % 300 < 100 ? 0 : x % 300 < 200 ? 255 : uint8_t(5 * x + y);
    }
  return px;
}

std::vector<uint8_t> as_rgba(const std::vector<uint8_t>& px, int channels) {
  if (channels == 4) return px;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < px.size(); i += 3) out.insert(out.end(), {px[i], px[i + 1], px[i + 2], 255});
  return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, int channels) {
  if (channels == 4) return encode_png_rgba(px.data(), w, h);
  return encode_png_rgb(px.data(), w, h);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks of a PNG, each checked against its CRC.
std::vector<Chunk> chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> out;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t size = be32(&png[at]);
    if (at + 12 + size > png.size()) break;
    const uint8_t* type = &png[at + 4];
    EXPECT_EQ(be32(type + 4 + size), uint32_t(crc32(0, type, uInt(size + 4))));
    out.push_back({std::string(type, type + 4), std::vector<uint8_t>(type + 4, type + 4 + size)});
    at += 12 + size;
  }
  EXPECT_EQ(at, png.size());
  return out;
}

// The IDAT chunks joined: the zlib stream.
std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> z;
  for (const Chunk& c : chunks(png))
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  return z;
}

// The filtered rows the stream holds; zlib checks the stream's end and its
// Adler-32.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& z, size_t size) {
  std::vector<uint8_t> out(size + 1);
  uLongf got = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &got, z.data(), uLong(z.size())), Z_OK);
  out.resize(got);
  return out;
}

// The header fields that say how the picture was written: 8-bit RGB or
// RGBA, deflate, adaptive filtering, no interlace; a zlib stream of deflate
// at the default level, without a preset dictionary.
void expect_default_headers(const std::vector<uint8_t>& png, uint32_t w, uint32_t h, int channels) {
  const std::vector<Chunk> cs = chunks(png);
  ASSERT_GE(cs.size(), 4u);
  ASSERT_EQ(cs.front().type, "IHDR");
  EXPECT_EQ(cs.back().type, "IEND");
  const std::vector<uint8_t>& ihdr = cs.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(&ihdr[0]), w);
  EXPECT_EQ(be32(&ihdr[4]), h);
  EXPECT_EQ(ihdr[8], 8);  // bits a sample
  EXPECT_EQ(ihdr[9], channels == 4 ? 6 : 2);  // RGBA or RGB
  EXPECT_EQ(ihdr[10], 0);  // deflate
  EXPECT_EQ(ihdr[11], 0);  // adaptive filtering
  EXPECT_EQ(ihdr[12], 0);  // not interlaced
  const std::vector<uint8_t> z = zlib_stream(png);
  ASSERT_GE(z.size(), 6u);
  EXPECT_EQ(z[0] & 0x0f, 8);  // deflate
  EXPECT_LE(z[0] >> 4, 7);  // a window of at most 32 KiB
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
  EXPECT_EQ(z[1] & 0x20, 0);  // no preset dictionary
  EXPECT_EQ(z[1] >> 6, 2);  // the default level
}

struct Size {
  const char* name;
  uint32_t w, h;
  int channels;
};

// The writer deflates in bands of 256 KiB of the filtered stream.
const Size kSizes[] = {
    {"one pixel", 1, 1, 4},
    {"tiny, odd", 3, 5, 3},
    {"small, odd", 37, 23, 4},
    {"one band, RGB", 200, 150, 3},
    {"one row inside one band", 5000, 1, 4},
    {"one row cut by bands", 100'000, 1, 4},
    {"one column cut by bands", 1, 150'000, 3},
    {"odd, bands cut rows", 1001, 333, 4},
    {"odd RGB, bands cut rows", 777, 555, 3},
    {"a band boundary on a row boundary", 87'381, 2, 3},
    {"many bands", 1280, 960, 4},
};

TEST(PngWriter, DecodesToExactlyThePixels) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> px = scene(s.w, s.h, s.channels);
    const std::vector<uint8_t> png = encode(px, s.w, s.h, s.channels);
    expect_default_headers(png, s.w, s.h, s.channels);
    Image img = decode(png);
    ASSERT_EQ(img.width, s.w);
    ASSERT_EQ(img.height, s.h);
    EXPECT_TRUE(img.rgba == as_rgba(px, s.channels));
  }
}

TEST(PngWriter, WritesWithTheCodecsDefaultCompressionAndFilters) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> px = scene(s.w, s.h, s.channels);
    const std::vector<uint8_t> ours = zlib_stream(encode(px, s.w, s.h, s.channels));
    const std::vector<uint8_t> theirs =
        zlib_stream(::mosk::testing::libpng_default_png(px.data(), s.w, s.h, s.channels));
    const size_t filtered = (size_t{s.w} * size_t(s.channels) + 1) * s.h;
    // Every row under the filter libpng picks for it.
    EXPECT_TRUE(inflated(ours, filtered) == inflated(theirs, filtered));
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(ours[0], theirs[0]);
    EXPECT_EQ(ours[1], theirs[1]);
    if (filtered <= 256 * 1024) {
      // One band: the very stream libpng writes.
      EXPECT_TRUE(ours == theirs);
    } else {
      // In bands, each primed with the window before it: about the size of
      // one long stream.
      EXPECT_LE(double(ours.size()), double(theirs.size()) * 1.005);
    }
  }
}

TEST(PngWriter, OneThreadAndManyWriteTheSameBytes) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> px = scene(s.w, s.h, s.channels);
    for (PngEffort effort : {PngEffort::Default, PngEffort::Fast}) {
      const std::vector<uint8_t> one = detail::encode_png(px.data(), s.w, s.h, s.channels, effort, 1);
      EXPECT_TRUE(decode(one).rgba == as_rgba(px, s.channels));
      for (size_t threads : {2, 3, 4, 7})
        EXPECT_TRUE(detail::encode_png(px.data(), s.w, s.h, s.channels, effort, threads) == one) << threads;
    }
  }
}

}  // namespace images_png_write_test
}  // namespace mosk::images
