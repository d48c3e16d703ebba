#pragma once
// A PNG as libpng writes it when nothing but the image is set: its default
// compression, window and filters (and an sRGB chunk, as the codec writes
// one). The yardstick the codec's own PNG writer is held to.
#include <cstdint>
#include <vector>

namespace mosk::testing {

// 8-bit RGB (channels 3) or RGBA (channels 4) rows without padding.
std::vector<uint8_t> libpng_default_png(const uint8_t* pixels, uint32_t w, uint32_t h, int channels);

}  // namespace mosk::testing
