#include "alternatives/library_hook.h"

#include <exception>
#include <string>

#include "util/log.h"

namespace mosk::alternatives {

namespace {

enum class Step { File, MirrorPrice };

// HOOK: the product library area fills this in once the user library exists:
// File files the new alternative into the signed-in user's library (stamping
// its library_asset_id); MirrorPrice records its unit price and currency as
// this project's price of the linked asset. Both do nothing while no user
// library is open, which is always the case until then.
void run_library_step(dispatch::Ctx&, Step, std::string_view) {}

void follow_up(dispatch::Ctx& ctx, Step step, std::string_view alt_id) {
  try {
    run_library_step(ctx, step, alt_id);
  } catch (const std::exception& e) {
    log_line("alternatives", "library follow-up for " + std::string(alt_id) + " failed: " + e.what());
  }
}

}  // namespace

void library_file_alternative(dispatch::Ctx& ctx, std::string_view alt_id) { follow_up(ctx, Step::File, alt_id); }
void library_mirror_price(dispatch::Ctx& ctx, std::string_view alt_id) { follow_up(ctx, Step::MirrorPrice, alt_id); }

}  // namespace mosk::alternatives
