#pragma once
// One interface call as a bridge hands it to the application, and the one-shot
// answer it waits for.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_reader.h"
#include "json/value.h"
#include "util/big_buffer.h"

namespace mosk::platform {

// The most text one call may take on a bridge (a JSON line, an HTTP body):
// 1 GiB, so a file of up to 768 MiB fits as a base64 data URL (a scanned
// plan can be hundreds of MB). What holding such a call costs is measured in
// bench/plans_bench.cpp.
inline constexpr size_t kMaxCallBytes = size_t{1} << 30;

// A data URL string of a call that its bridge decoded while the call was
// read (platform/call_text.h): a large file never stays as text.
struct DecodedDataUrl {
  std::string head;  // "data:", the media type, ";base64,"
  GrowingBytes bytes;
  std::string_view media_type() const;
  // The string as the call gave it: the payload written back in base64.
  std::string text() const;
  // The same, appended to `out`.
  void append_text(std::string& out) const;
};
// The strings of a call decoded as it was read; the call's value holds
// json::set_aside_value(i) in place of the i-th.
using CallAttachments = std::vector<std::shared_ptr<const DecodedDataUrl>>;

// Puts each string set aside in `value` back as the text the call gave, for
// a reader that wants the text.
void restore_texts(Json& value, const CallAttachments& attachments);

struct BridgeCall {
  std::string command;
  Json args;  // an object
  std::string window;
  // Where the call's text gave a key twice, from the root of `args`.
  std::vector<json::KeyPath> repeated_keys = {};
  // The strings of `args` decoded as the call was read.
  CallAttachments attachments = {};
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
