#pragma once
// The library's part of a sign-in: the user's library opened, the clippings
// caught while signed out moved into it, and their missing main images
// fetched. It stands above the stores (user_library.h) and the clippings
// room, which it runs in that order.
#include <string_view>

#include "dispatch/background.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::library {

// What sign-in does once the user id is known: open_for_user in the shell's
// configuration folder, then absorb_local_inbox. Logs "[library]
// open_for_user(ID) failed: ERROR" and stops when the open fails; logs
// "[library] moved N signed-out clip(s) in" and emits "pins:updated" when
// clippings moved, "[library] moving signed-out clips failed: ERROR" when the
// move failed. Then, on `jobs` when given, the clippings' missing main
// images are downloaded (clippings::backfill_main_images): "[library] startup
// backfill populated N image_hash(es)" and "pins:updated" when any, or
// "[library] startup backfill error: ERROR". Never throws.
void activate_user_library(state::LibraryState& state, platform::Shell& shell, std::string_view user_id,
                           dispatch::BackgroundJobs* jobs = nullptr);

}  // namespace mosk::library
