/*
 * Reads the size of a WebP picture or decodes a still one to RGBA through libwebp; both paths
 * parse the header first and throw when it cannot be read.
 */
#include <webp/decode.h>

#include "images/formats.h"

namespace mosk::images::detail {

namespace {

WebPBitstreamFeatures features(std::span<const uint8_t> data) {
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(data.data(), data.size(), &f);
  if (st == VP8_STATUS_NOT_ENOUGH_DATA) fail_corrupt("WebP", "truncated data");
  if (st != VP8_STATUS_OK) fail_corrupt("WebP", "bad header");
  return f;
}

}  // namespace

Dimensions webp_dimensions(std::span<const uint8_t> data) {
  WebPBitstreamFeatures f = features(data);
  return {uint32_t(f.width), uint32_t(f.height)};
}

Image decode_webp(std::span<const uint8_t> data, uint64_t max_pixels) {
  WebPBitstreamFeatures f = features(data);
  if (f.has_animation)
    throw ImageError(ImageError::Kind::Unsupported, "animated WebP images are not supported");
  if (f.width < 0 || f.height < 0) fail_corrupt("WebP", "bad header");
  // Must come before make_image, so that the size the header claims is held against max_pixels
  // before a buffer of that size is requested.
  check_size("WebP", uint64_t(f.width), uint64_t(f.height), max_pixels);
  Image out = make_image(uint32_t(f.width), uint32_t(f.height));
  // The stride is four bytes per pixel: a picture 100 wide has rows of 400 bytes. libwebp returns
  // null when decoding fails.
  if (!WebPDecodeRGBAInto(data.data(), data.size(), out.rgba.data(), out.rgba.size(),
                          int(out.width * 4)))
    fail_corrupt("WebP", "damaged or truncated data");
  out.source = f.has_alpha ? SourceColor::Rgba : SourceColor::Rgb;
  return out;
}

}  // namespace mosk::images::detail
