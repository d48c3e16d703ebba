#pragma once
// The cut-out picture: the image's own colours with the mask as alpha, the
// alpha edge softened once by a 3×3 Gaussian, encoded as an RGBA PNG.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosk::cutout::composite {

// RGBA pixels from RGB pixels and a mask of one byte per pixel. Covers the
// pixels both buffers hold (at most width × height); no pixels, no bytes.
std::vector<uint8_t> merge_alpha(const uint8_t* rgb, size_t rgb_size, const uint8_t* mask,
                                 size_t mask_size, uint32_t width, uint32_t height);

// One alpha value per complete 4-byte pixel, as 32-bit floats.
std::vector<float> alpha_plane(const std::vector<uint8_t>& rgba);

// Softens the alpha of interior pixels with the kernel [1 2 1; 2 4 2; 1 2 1]
// / 16, reading only the original alphas, truncating the result. The outer
// rows and columns, and every colour byte, are left alone; an image under
// 3 pixels wide or high (or a short buffer) is not changed.
void feather_alpha(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

// merge_alpha + feather_alpha, the same bytes, made in the RGB buffer itself
// (grown to four bytes a pixel: give it that capacity beforehand and no
// other picture-sized buffer is taken); the caller's vectors are left empty.
std::vector<uint8_t> cutout_rgba(std::vector<uint8_t>&& rgb, std::vector<uint8_t>&& mask, uint32_t width,
                                 uint32_t height);

// cutout_rgba + PNG (8-bit RGBA at the codec's default compression and
// filters; the PNG's SHA-256 keys the cut-out, and the same pixels always
// give the same bytes). Throws images::ImageError when the buffers are short
// or cannot be encoded.
std::vector<uint8_t> cutout_png(std::vector<uint8_t>&& rgb, std::vector<uint8_t>&& mask, uint32_t width,
                                uint32_t height);

}  // namespace mosk::cutout::composite
