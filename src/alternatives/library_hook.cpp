/*
 * Runs one of the two library steps for an alternative and turns a std::exception from it into a
 * log line, so it does not reach the caller of library_file_alternative or library_mirror_price.
 * Both pass through follow_up, with an enum value selecting the step.
 */
#include "alternatives/library_hook.h"

#include <exception>
#include <string>

#include "util/log.h"

namespace mosk::alternatives {

namespace {

enum class Step { File, MirrorPrice };

void run_library_step(dispatch::Ctx& ctx, Step step, std::string_view alt_id) {
  if (step == Step::File) library_steps::file_alternative(ctx, alt_id);
  else library_steps::mirror_price(ctx, alt_id);
}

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
