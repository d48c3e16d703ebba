#pragma once
// A decoded picture's pixels as RGB in the picture's own buffer, for work
// on large pictures where a second copy of the pixels would be the largest
// cost in memory.
#include <cstdint>
#include <vector>

#include "images/image.h"

namespace mosk::images {

// The pixels of `img` as 8-bit RGB (alpha dropped), 3 bytes a pixel, made
// by packing the RGBA bytes down inside the picture's own buffer. The
// result keeps that buffer's room for 4 bytes a pixel, its unused part
// handed back to the system until it is grown into. `img` is left empty.
std::vector<uint8_t> take_rgb(Image&& img);

}  // namespace mosk::images
