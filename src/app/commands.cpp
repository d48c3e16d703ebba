#include "app/commands.h"

#include <stdexcept>

namespace mosk::app {

namespace {

// Fails like an unexpected fault inside a command would; the dispatcher
// contains it, logs it and answers the call.
Json sentry_smoke_panic(const dispatch::Args&, dispatch::Ctx&) {
  throw std::runtime_error(std::string(kSmokeFailureText));
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"__sentry_smoke_panic", sentry_smoke_panic},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::app
