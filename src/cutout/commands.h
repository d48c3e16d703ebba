#pragma once
// The photo-suggestion commands (photo_suggest_state, photo_suggest_skip,
// photo_suggest_note_seen, images_lone_product_check), the cloud cut-out
// (image_request_cloud_cutout), and the starts of the background work other
// commands ask for.
#include <span>
#include <string>

#include "dispatch/command.h"

namespace mosk::cutout {

std::span<const dispatch::HandlerEntry> commands();

// Queues the cut-out job for the original `hash` of the project file
// `project_path` (the open one, read under the same hold of the lock that
// stored or read the image). Does not wait; a job that cannot be queued is
// logged and not run.
void start_cutout_job(dispatch::Ctx& ctx, std::string hash, std::string project_path);

// Queues the one-time recheck of the opened project file `project_path`.
void start_recheck(dispatch::Ctx& ctx, std::string project_path);

}  // namespace mosk::cutout
