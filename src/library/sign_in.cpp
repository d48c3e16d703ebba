#include "library/sign_in.h"

#include <string>

#include "error/app_error.h"
#include "library/clippings/images.h"
#include "library/user_library.h"
#include "util/log.h"

namespace mosk::library {

void activate_user_library(state::LibraryState& state, platform::Shell& shell, std::string_view user_id,
                           dispatch::BackgroundJobs* jobs) {
  try {
    open_for_user(state, shell.config_dir(), user_id);
  } catch (const std::exception& e) {
    log_line("library", "open_for_user(" + std::string(user_id) + ") failed: " + message_of(e));
    return;
  }
  try {
    if (const int64_t moved = absorb_local_inbox(state); moved > 0) {
      log_line("library", "moved " + std::to_string(moved) + " signed-out clip(s) in");
      shell.emit("pins:updated", nullptr);
    }
  } catch (const std::exception& e) {
    log_line("library", "moving signed-out clips failed: " + message_of(e));
  }
  if (jobs == nullptr) return;
  jobs->submit([&state, &shell] {
    try {
      // A pass that filled nothing is not worth a line.
      const int64_t filled = clippings::backfill_main_images(state);
      if (filled <= 0) return;
      log_line("library", "startup backfill populated " + std::to_string(filled) + " image_hash(es)");
      shell.emit("pins:updated", nullptr);
    } catch (const std::exception& e) {
      // The diagnostic form: the log is read by whoever finds out why images
      // stayed missing, and the kind and code say more than the text alone.
      auto app = app_error_from(e);
      log_line("library", "startup backfill error: " + (app ? app->diagnostic() : std::string(e.what())));
    }
  });
}

}  // namespace mosk::library
