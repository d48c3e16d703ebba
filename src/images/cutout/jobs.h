#pragma once
// The starts of the background cut-out work that other commands ask for:
// the job of one stored image, and the recheck of an opened file.
#include <string>

#include "dispatch/command.h"

namespace mosk::cutout {

// Queues the cut-out job for the original `hash` of the project file
// `project_path` (the open one, read under the same hold of the lock that
// stored or read the image). Does not wait; a job that cannot be queued is
// logged and not run.
void start_cutout_job(dispatch::Ctx& ctx, std::string hash, std::string project_path);

// Queues the one-time recheck of the opened project file `project_path`.
void start_recheck(dispatch::Ctx& ctx, std::string project_path);

}  // namespace mosk::cutout
