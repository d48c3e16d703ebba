/*
 * Handles the set_language command by handing its "lang" argument to store_language and replying
 * null on success.
 */
#include "i18n/commands.h"

#include <stdexcept>

#include "dispatch/failure.h"
#include "i18n/i18n.h"

namespace mosk::i18n {

namespace {

Json set_language(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto lang = args.get<std::string>("lang");
  try {
    // The code isn't checked here: load_strings treats an unknown one as English.
    store_language(ctx.shell, lang);
  } catch (const std::runtime_error& e) {
    throw dispatch::TextFailure(e.what());
  }
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"set_language", set_language},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::i18n
