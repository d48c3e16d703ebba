#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mosk::images {

// How the file stored its colours before decoding made them RGBA. Palette
// and RGB pictures with a transparency table (PNG tRNS), and GIF frames,
// count as RGBA: their colours carry an alpha. A grey picture with a
// transparency table counts as grey with alpha.
enum class SourceColor : uint8_t { Grey, GreyAlpha, Rgb, Rgba };

// A decoded picture: 8-bit RGBA, 4 bytes per pixel, rows top to bottom
// without padding, turned upright when the file says how it was taken (EXIF
// orientation). Colour is not premultiplied.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  SourceColor source = SourceColor::Rgba;

  size_t pixel_count() const { return size_t{width} * height; }
  // The same pixels as RGB, alpha dropped.
  std::vector<uint8_t> to_rgb() const;
  // True when any pixel has alpha below 255.
  bool has_transparency() const;
};

// Why a picture could not be read or written. `kind` lets callers map the
// failure onto their own error; `what()` is a text fit for a person.
class ImageError : public std::runtime_error {
 public:
  enum class Kind { UnknownFormat, Corrupt, Unsupported, TooLarge, Invalid };
  ImageError(Kind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Pixel and byte layouts used across the area.
inline constexpr int kRgb = 3;
inline constexpr int kRgba = 4;

// RGBA <-> RGB conversions over raw buffers of w*h pixels.
std::vector<uint8_t> rgba_to_rgb(const uint8_t* rgba, size_t pixels);
std::vector<uint8_t> rgb_to_rgba(const uint8_t* rgb, size_t pixels);

}  // namespace mosk::images
