#pragma once
// One call through the dispatcher, waited for on the calling thread: what
// in-process callers (the build's example generator, tests, benchmarks) use
// in place of a bridge.
#include <string>

#include "dispatch/dispatcher.h"
#include "json/value.h"

namespace mosk::dispatch {

struct Answered {
  bool ok = false;
  Json value;  // the reply, or the rejection
};

// Invokes the command from `window` and returns its answer once it is given,
// as a value (ready JSON text read back: platform::reply::value_of).
Answered call_and_wait(Dispatcher& dispatcher, std::string name, Json args, std::string window = "main");

}  // namespace mosk::dispatch
