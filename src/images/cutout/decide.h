#pragma once
// Whether removing a picture's background makes sense, from pixel statistics
// alone. Pure functions: a buffer shorter than its dimensions need, or a zero
// dimension, gives an all-zero record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mosk::cutout {

// Verdicts stored on the image and sent to the interface; 255 = no objection.
enum class CutoutSkipReason : uint8_t {
  BusyBorder = 0,
  MaskTooSmall = 1,
  MaskTooBig = 2,
  ManyPieces = 3,
  TouchesEdges = 4,
  AlreadyTransparent = 5,
  TooSmall = 6,
  LineDrawing = 7,
};
inline constexpr uint8_t kNoObjection = 255;

// "busy-border", "mask-too-small", ... ; none for 255 or an unknown code.
std::optional<std::string_view> skip_reason_text(uint8_t code);
std::optional<CutoutSkipReason> skip_reason_from_text(std::string_view text);

namespace decide {

struct BorderStats {
  double uniform_fraction = 0;  // 0..1
  double luma = 0;              // 0..255
  uint8_t red = 0, green = 0, blue = 0;
};

struct InkStats {
  double ink_fraction = 0, solid_fraction = 0, grey_fraction = 0;
};

struct MaskStats {
  double coverage = 0;
  unsigned pieces = 0;
  unsigned edges = 0;  // 0..4
};

struct Rgb {
  uint8_t r, g, b;
};

// RGB buffers: 3 bytes per pixel, rows without padding; masks: 1 byte per pixel.
BorderStats border_stats(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h);
InkStats ink_stats(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h);
uint8_t line_drawing_verdict(const uint8_t* rgb, size_t size, uint32_t w, uint32_t h);  // 7 or 255
// The same verdict from ink statistics already taken.
uint8_t line_drawing_verdict(const InkStats& s);  // 7 or 255
MaskStats mask_stats(const uint8_t* mask, size_t size, uint32_t w, uint32_t h);
uint8_t mask_verdict(const uint8_t* mask, size_t size, uint32_t w, uint32_t h);  // 1..4 or 255
// The value at index count / 2 of `channel` (0 red, 1 green, 2 blue) sorted
// ascending. REQUIRES: samples is not empty.
uint8_t median_channel(const std::vector<Rgb>& samples, int channel);
// A plain light background: uniform_fraction ≥ 0.85 and luma ≥ 100.
bool plain_border(const BorderStats& s);

}  // namespace decide
}  // namespace mosk::cutout
