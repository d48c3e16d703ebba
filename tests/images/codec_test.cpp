/*
 * Drives the image codec from encoded bytes to pixels and back. Small patterns are encoded in
 * several formats, then go through sniff_format, read_dimensions and decode, and the result is
 * compared with the source pixels: exactly for the lossless formats, within a tolerance for JPEG.
 * The refusal tests start from valid files, then cut them, patch header fields at fixed offsets or
 * fill them with junk, and check which ImageError comes out. Those offsets hold only as long as
 * the encoders lay out their headers as they do now.
 */
#include "images/codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "images/image_fixtures.h"

namespace mosk::images {
namespace images_codec_test {

using testing::pattern_rgba;

// Gives the pixels expected from a format that drops alpha: each fourth byte, from index 3 on,
// becomes 255.
std::vector<uint8_t> opaque(std::vector<uint8_t> rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// A bit-by-bit CRC-32 as PNG uses it, starting from all ones and inverted at the end. The term 0u
// - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is applied only
// for a set bit.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Overwrites four bytes in place, highest first, so at + 4 must not pass the end: 60000 is written
// as 00 00 EA 60.
void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

struct Encoded {
  const char* name;
  ImageFormat format;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, uint32_t, uint32_t)> encode;
  bool keeps_alpha;
};

std::vector<Encoded> lossless_encoders() {
  return {
      {"png-rgba", ImageFormat::Png,
       [](auto& px, uint32_t w, uint32_t h) { return encode_png_rgba(px.data(), w, h); }, true},
      {"png-rgb", ImageFormat::Png,
       [](auto& px, uint32_t w, uint32_t h) {
         return encode_png_rgb(rgba_to_rgb(px.data(), size_t{w} * h).data(), w, h);
       },
       false},
      {"webp", ImageFormat::Webp, testing::webp_lossless, true},
      {"bmp24", ImageFormat::Bmp,
       [](auto& px, uint32_t w, uint32_t h) { return testing::bmp(px, w, h, 24, false); }, false},
      {"bmp24-top-down", ImageFormat::Bmp,
       [](auto& px, uint32_t w, uint32_t h) { return testing::bmp(px, w, h, 24, true); }, false},
      // A 32-bit BMP without masks has no alpha: the fourth byte is padding.
      {"bmp32", ImageFormat::Bmp,
       [](auto& px, uint32_t w, uint32_t h) { return testing::bmp(px, w, h, 32, false); }, false},
  };
}

TEST(ImageCodec, LosslessFormatsRoundTripExactly) {
  // 37 pixels of 3 bytes make 111 bytes, which a BMP row pads to 112.
  const uint32_t w = 37, h = 23;  // odd sizes exercise row padding
  auto px = pattern_rgba(w, h, true);
  for (const auto& e : lossless_encoders()) {
    SCOPED_TRACE(e.name);
    auto bytes = e.encode(px, w, h);
    EXPECT_EQ(sniff_format(bytes), e.format);
    Dimensions d = read_dimensions(bytes);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    Image img = decode(bytes);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    EXPECT_EQ(img.rgba, e.keeps_alpha ? px : opaque(px));
  }
}

TEST(ImageCodec, JpegRoundTripIsClose) {
  const uint32_t w = 64, h = 48;
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
      // The factors keep the ramps from wrapping in a byte: 63 * 4 is 252 and 47 * 5 is 235.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = 128;
    }
  auto bytes = encode_jpeg_rgb(rgb.data(), w, h, 95);
  EXPECT_EQ(sniff_format(bytes), ImageFormat::Jpeg);
  Dimensions d = read_dimensions(bytes);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  Image img = decode(bytes);
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  int worst = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    // The largest error of a single channel counts, not an average, so one bad pixel is enough to
    // fail.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(img.rgba[4 * i + c] - rgb[3 * i + c]));
    ASSERT_EQ(img.rgba[4 * i + 3], 255);
  }
  EXPECT_LE(worst, 8);
}

TEST(ImageCodec, GifFirstFrameWithTransparentIndex) {
  const uint32_t w = 9, h = 5;
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    auto bytes = testing::gif_four_colours(w, h, transparent);
    EXPECT_EQ(sniff_format(bytes), ImageFormat::Gif);
    EXPECT_EQ(read_dimensions(bytes).width, w);
    Image img = decode(bytes);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = &img.rgba[(size_t{y} * w + x) * 4];
        // The fixture's pattern: pixel (3, 2) has index 7 % 4 = 3, the one that is see-through
        // when transparent is set. Only its alpha is checked then, as its colour has no meaning.
        int idx = int((x + 2 * y) % 4);
        if (transparent && idx == 3) {
          EXPECT_EQ(p[3], 0);
          continue;
        }
        EXPECT_EQ(p[0], testing::kGifPalette[idx][0]);
        EXPECT_EQ(p[1], testing::kGifPalette[idx][1]);
        EXPECT_EQ(p[2], testing::kGifPalette[idx][2]);
        EXPECT_EQ(p[3], 255);
      }
    EXPECT_EQ(img.has_transparency(), transparent);
  }
}

TEST(ImageCodec, GifReadsOnlyTheFirstFrameInterlacedOrNot) {
  // With 19 rows each of the four interlace passes has at least two rows: 0, 8, 16, then 4, 12,
  // then 2 to 18 in steps of four, then the odd ones.
  const uint32_t w = 11, h = 19;
  Image plain = decode(testing::gif_four_colours(w, h, false));
  for (auto [two, interlaced] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    Image img = decode(testing::gif_four_colours(w, h, false, two, interlaced));
    EXPECT_EQ(img.rgba, plain.rgba) << two << interlaced;
  }
}

TEST(ImageCodec, PalettedBmp) {
  const uint32_t w = 7, h = 5;  // rows padded to 8 bytes
  Image img = decode(testing::bmp_paletted(w, h));
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &img.rgba[(size_t{y} * w + x) * 4];
      const uint8_t* c = testing::kGifPalette[(x + y) % 3];
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{c[0], c[1], c[2], 255}));
    }
  auto bad = testing::bmp_paletted(w, h);
  // The pixels start at 66, after 14 and 40 bytes of headers and three palette entries of 4 bytes,
  // so this is the third pixel of the first stored row.
  bad[66 + 2] = 3;  // an index beyond the three colours
  EXPECT_THROW(decode(bad), ImageError);
}

std::vector<std::pair<const char*, std::vector<uint8_t>>> one_of_each(uint32_t w, uint32_t h) {
  auto px = pattern_rgba(w, h, false);
  auto rgb = rgba_to_rgb(px.data(), size_t{w} * h);
  return {
      {"png", encode_png_rgba(px.data(), w, h)},
      {"jpeg", encode_jpeg_rgb(rgb.data(), w, h, 90)},
      {"webp", testing::webp_lossless(px, w, h)},
      {"gif", testing::gif_four_colours(w, h, false)},
      {"bmp", testing::bmp(px, w, h, 24, false)},
  };
}

TEST(ImageCodec, TruncatedDataIsRefusedAsCorrupt) {
  for (auto& [name, bytes] : one_of_each(64, 64)) {
    // Even 30 bytes keep the signature, so the format is still recognised and the error must be
    // Corrupt, not UnknownFormat. In the PNG this cut falls inside the header chunk, which ends at
    // byte 33.
    for (size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, size_t{30}}) {
      SCOPED_TRACE(std::string(name) + " keep " + std::to_string(keep));
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(keep));
      try {
        decode(cut);
        ADD_FAILURE() << "decoded truncated data";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.kind(), ImageError::Kind::Corrupt) << e.what();
        EXPECT_NE(std::string(e.what()).find("cannot decode"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(ImageCodec, GarbageAfterAValidSignatureIsCorrupt) {
  for (auto& [name, bytes] : one_of_each(16, 16)) {
    SCOPED_TRACE(name);
    // 14 bytes take in the longest signature here, the 12 bytes of RIFF, size and WEBP.
    std::vector<uint8_t> junk(bytes.begin(), bytes.begin() + 14);
    for (int i = 0; i < 200; ++i) junk.push_back(uint8_t(i * 37 + 11));
    EXPECT_THROW(decode(junk), ImageError);
  }
}

TEST(ImageCodec, UnknownBytesAreNotAnImage) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {'h', 'e', 'l', 'l', 'o'}, std::vector<uint8_t>(100, 0), {'B', 'M'}};
  for (const auto& in : inputs) {
    EXPECT_FALSE(sniff_format(in).has_value());
    try {
      decode(in);
      ADD_FAILURE();
    } catch (const ImageError& e) {
      EXPECT_EQ(e.kind(), ImageError::Kind::UnknownFormat);
      EXPECT_STREQ(e.what(), in.empty() ? "no image data" : "unrecognised image format");
    }
  }
}

// Headers that declare far more pixels than the data holds; each decoder
// must refuse them from the header, before taking any memory for pixels.
std::vector<std::pair<const char*, std::vector<uint8_t>>> absurd_headers() {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> out;
  auto px = pattern_rgba(8, 8, false);

  auto png = encode_png_rgba(px.data(), 8, 8);
  put_be32(png, 16, 60000);
  put_be32(png, 20, 60000);
  // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12. Left stale, it
  // could get the file refused as corrupt before its size is looked at.
  put_be32(png, 29, crc32(&png[12], 17));
  out.emplace_back("png", png);

  auto rgb = rgba_to_rgb(px.data(), 64);
  auto jpeg = encode_jpeg_rgb(rgb.data(), 8, 8, 90);
  // The size sits in the baseline frame header, whose place varies with the segments before it, so
  // its marker FF C0 is searched for. Height is at +5 and width at +7, high byte first.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = jpeg[i + 7] = 0xfd;
      jpeg[i + 6] = jpeg[i + 8] = 0xe8;  // 65000 × 65000
      break;
    }
  out.emplace_back("jpeg", jpeg);

  auto webp = testing::webp_lossless(px, 8, 8);
  // VP8L: 14 bits of width − 1 and height − 1 after the 0x2f signature.
  webp[21] = 0xff;
  webp[22] = 0xff;
  webp[23] = 0xff;
  // The low four bits end the height; the upper four hold the alpha flag and version and must
  // stay. With all 28 size bits set the image is 16384 × 16384.
  webp[24] = (webp[24] & 0xf0) | 0x0f;
  out.emplace_back("webp", webp);

  auto gif = testing::gif_four_colours(8, 8, false);
  gif[6] = gif[7] = gif[8] = gif[9] = 0xff;
  out.emplace_back("gif", gif);

  auto bmp = testing::bmp(px, 8, 8, 24, false);
  // Both fields are 32-bit little-endian. The product is 2^32, which would wrap to 0 in 32-bit
  // arithmetic and slip under the cap.
  bmp[18] = bmp[22] = 0x00;
  bmp[19] = bmp[23] = 0x00;
  bmp[20] = bmp[24] = 0x01;  // 65536 × 65536
  out.emplace_back("bmp", bmp);
  return out;
}

TEST(ImageCodec, DeclaredSizeOverTheCapIsRefusedBeforeDecoding) {
  for (auto& [name, bytes] : absurd_headers()) {
    SCOPED_TRACE(name);
    // Reading the size alone must not apply the cap; only decode refuses.
    Dimensions d = read_dimensions(bytes);
    EXPECT_GT(uint64_t{d.width} * d.height, kDefaultMaxPixels);
    try {
      decode(bytes);
      ADD_FAILURE() << "decoded an absurd image";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.kind(), ImageError::Kind::TooLarge) << e.what();
      EXPECT_NE(std::string(e.what()).find("exceeds the limit of 100000000 pixels"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(ImageCodec, CapIsAParameter) {
  for (auto& [name, bytes] : one_of_each(20, 10)) {
    SCOPED_TRACE(name);
    // 20 × 10 is 200 pixels: a cap equal to the count passes, one less is refused.
    EXPECT_NO_THROW(decode(bytes, 200));
    try {
      decode(bytes, 199);
      ADD_FAILURE();
    } catch (const ImageError& e) {
      EXPECT_EQ(e.kind(), ImageError::Kind::TooLarge);
    }
  }
}

TEST(ImageCodec, CompressedBmpIsUnsupported) {
  auto px = pattern_rgba(4, 4, false);
  auto bmp = testing::bmp(px, 4, 4, 24, false);
  bmp[30] = 1;  // RLE8
  try {
    decode(bmp);
    ADD_FAILURE();
  } catch (const ImageError& e) {
    EXPECT_EQ(e.kind(), ImageError::Kind::Unsupported);
  }
}

TEST(ImageCodec, FastPngIsExactAndTheSameEveryTime) {
  // One row and more; the tallest crosses from one of the writer's bands
  // into the next.
  for (uint32_t h : {1u, 63u, 64u, 65u, 130u, 300u, 700u}) {
    SCOPED_TRACE(h);
    auto px = pattern_rgba(97, h, true);
    std::vector<uint8_t> png = encode_png_rgba(px.data(), 97, h, PngEffort::Fast);
    Image img = decode(png);
    EXPECT_EQ(img.width, 97u);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.rgba, px);
    // The same input must give the same bytes, not just the same pixels.
    EXPECT_EQ(encode_png_rgba(px.data(), 97, h, PngEffort::Fast), png);
  }
}

TEST(ImageCodec, EncodingAnEmptyImageFails) {
  uint8_t px[4] = {};
  EXPECT_THROW(encode_png_rgba(px, 0, 1), ImageError);
  EXPECT_THROW(encode_jpeg_rgb(px, 1, 0, 80), ImageError);
}

}  // namespace
}  // namespace mosk::images
