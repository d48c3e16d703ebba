#pragma once
// One interface call as a bridge hands it to the application, and the one-shot
// answer it waits for.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_reader.h"
#include "json/value.h"

namespace mosk::platform {

// The most text one call may take on a bridge (a JSON line, an HTTP body):
// 1 GiB, so a file of up to 768 MiB fits as a base64 data URL (a scanned
// plan can be hundreds of MB). What holding such a call costs is measured in
// bench/plans_bench.cpp.
inline constexpr size_t kMaxCallBytes = size_t{1} << 30;

struct BridgeCall {
  std::string command;
  Json args;  // an object
  std::string window;
  // Where the call's text gave a key twice, from the root of `args`.
  std::vector<json::KeyPath> repeated_keys = {};
};
// The repeated keys inside the message's member `member` (its "args"), from
// that member's root.
inline std::vector<json::KeyPath> repeated_keys_in(std::vector<json::KeyPath> repeats, std::string_view member) {
  std::vector<json::KeyPath> out;
  for (auto& at : repeats) {
    if (at.size() < 2 || at.front() != member) continue;
    at.erase(at.begin());
    out.push_back(std::move(at));
  }
  return out;
}

// Answers one call exactly once, from any thread.
using BridgeAnswer = std::function<void(bool ok, Json value)>;
using BridgeInvoke = std::function<void(BridgeCall call, BridgeAnswer answer)>;

}  // namespace mosk::platform
