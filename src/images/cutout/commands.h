#pragma once
// The photo-suggestion commands (photo_suggest_state, photo_suggest_skip,
// photo_suggest_note_seen, images_lone_product_check) and the cloud cut-out
// (image_request_cloud_cutout); the background work other commands start is
// in jobs.h.
#include <span>

#include "dispatch/command.h"

namespace mosk::cutout {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::cutout
