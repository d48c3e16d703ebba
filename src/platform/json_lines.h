#pragma once
// The JSON-lines bridge: one call per input line,
//   {"id": 1, "window": "main", "cmd": "file_new", "args": {...}}
// ("window" defaults to "main", "args" to {}), and one line per answer,
//   {"id": 1, "ok": <reply>}  or  {"id": 1, "err": <rejection>},
// plus {"event": NAME, "payload": <payload>} whenever the backend emits.
// A line that is no valid call is rejected on its id, or with "id": null
// when it has none; nothing read ends the bridge before end of input.
#include <cstddef>
#include <mutex>
#include <string_view>

#include "json/value.h"
#include "platform/bridge_call.h"

namespace mosk::platform {

// Writes whole lines to a file descriptor; lines from several threads never
// interleave. Write failures (a closed reader) are ignored.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void answer(const Json& id, bool ok, const Json& value);
  void event(std::string_view name, const Json& payload);

 private:
  void write_line(const Json& line);
  int fd_;
  std::mutex mutex_;
};

struct BridgeOptions {
  size_t max_line_bytes = size_t{128} << 20;
};

// Serves the calls read from in_fd until end of input, then returns once
// every call taken has been answered.
void serve_json_lines(int in_fd, LineWriter& out, const BridgeInvoke& invoke, const BridgeOptions& options = {});

}  // namespace mosk::platform
