#pragma once
// One interface call as a bridge hands it to the application, and the one-shot
// answer it waits for.
#include <functional>
#include <string>

#include "json/value.h"

namespace mosk::platform {

struct BridgeCall {
  std::string command;
  Json args;  // an object
  std::string window;
};
// Answers one call exactly once, from any thread.
using BridgeAnswer = std::function<void(bool ok, Json value)>;
using BridgeInvoke = std::function<void(BridgeCall call, BridgeAnswer answer)>;

}  // namespace mosk::platform
