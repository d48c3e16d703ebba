#pragma once
// What a command is: a free function `Json name(const Args&, Ctx&)` that reads
// its arguments, takes the state it needs from the context and returns the
// reply (null for none). Failures are thrown: AppError (or a lower-layer
// error that converts to it), TextFailure or ValueFailure.
#include <span>
#include <string_view>

#include "state/states.h"
#include "dispatch/args.h"
#include "json/value.h"
#include "platform/shell.h"
#include "util/time.h"

namespace mosk::dispatch {

class BackgroundJobs;

struct Ctx {
  state::AppStates& states;
  platform::Shell& shell;
  std::string_view window;   // label of the calling window
  std::string_view command;  // the command's own name
  Clock clock = system_now;  // where the command takes "now" from
  // Where work the command does not wait for runs; none outside a dispatcher.
  BackgroundJobs* background = nullptr;
};

using Handler = Json (*)(const Args&, Ctx&);

// One line of an area's table of handlers.
struct HandlerEntry {
  std::string_view name;
  Handler handler;
};

}  // namespace mosk::dispatch
