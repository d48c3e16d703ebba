#pragma once
// An alternative's picture gallery filled from web addresses through the
// library: each image is downloaded into the active library store (as a
// clipping's images are), copied into the open project and attached to the
// alternative.
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/command.h"

namespace mosk::library::clippings {

// Each address downloaded into the library, copied into the project and
// attached at `start` + its index, trying at most kGallerySize - max(start,
// 0) of them; one address's failure is logged ("[gallery] ...") and the
// next is tried. With no project open the images are still downloaded into
// the library and each copy step fails; an alternative the project does not
// have fails each attach step (the image itself is copied). The downloads
// run without the project lock, so every write goes only into the file the
// call started on: once that project is closed each later copy step fails
// as with none open, and once another is opened in its place each fails
// ("PATH is no longer the open project; nothing was written"), the file
// opened instead receiving nothing. Never fails; returns the number of
// images attached.
uint32_t attach_to_alternative(dispatch::Ctx& ctx, const std::string& alt_id, const std::vector<std::string>& urls,
                               int32_t start);

}  // namespace mosk::library::clippings
