#pragma once
// EXIF orientation: how a camera says its picture must be turned to stand
// upright. Phones store the sensor's frame as it was read and the turn in
// this tag; every viewer applies it, so the decoders do too.
#include <cstdint>
#include <span>

#include "images/image.h"

namespace mosk::images {

// The orientation (1..8) of an EXIF block: the payload of a JPEG APP1
// segment, starting with "Exif\0\0". 1 (as stored) for anything unreadable.
int exif_orientation(std::span<const uint8_t> app1);

// Orientations 5..8 exchange width and height.
inline bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns and mirrors the pixels so that orientation 1 describes them.
void apply_orientation(Image& img, int orientation);

}  // namespace mosk::images
