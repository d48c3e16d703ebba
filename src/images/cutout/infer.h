#pragma once
// Foreground mask inference: one RGB picture in, one 8-bit mask of the same
// size out (255 foreground, 0 background).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/cutout/session.h"

namespace mosk::cutout {

inline constexpr uint32_t kModelSide = 320;
inline constexpr size_t kMaskValues = size_t{kModelSide} * kModelSide;  // 102,400

// `rgb` holds `size` bytes: width × height pixels, 3 bytes each, rows without
// padding; width and height must be the buffer's own (from its decoder).
// Squeezes the picture to 320×320 (Lanczos3), normalises it, runs the model
// under the engine's session mutex and stretches the output back to
// width × height. Throws CutoutError (BadInput, Inference, Poisoned) with
// the texts the cut-out log shows.
std::vector<uint8_t> infer_mask(CutoutEngine& engine, const uint8_t* rgb, size_t size, uint32_t width,
                                uint32_t height);

// The first 320×320 `values` as bytes: (v − minimum) / range × 255, clamped
// to 0..255 and truncated; NaN gives 0.
std::vector<uint8_t> mask_to_bytes(const float* values, float minimum, float range);

}  // namespace mosk::cutout
