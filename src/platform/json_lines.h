#pragma once
// The JSON-lines bridge: one call per input line,
//   {"id": 1, "window": "main", "cmd": "file_new", "args": {...}}
// ("window" defaults to "main", "args" to {}), and one line per answer,
//   {"id": 1, "ok": <reply>}  or  {"id": 1, "err": <rejection>},
// plus {"event": NAME, "payload": <payload>} whenever the backend emits.
// A command that answers raw bytes (a PDF) answers {"id": 1, "bytes": "<the
// bytes in Base64, standard alphabet, padded>"} in place of "ok".
// The id comes back as the caller wrote it (its own text, so a number of any
// size or form answers as sent). A line that is no valid call is rejected on
// its id, also when some other part of the line cannot be read, or with
// "id": null when it has none; nothing read ends the bridge before end of
// input.
// A line is read through platform/call_text.h: a large data URL in the
// arguments is decoded while the line arrives, never held as text.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "platform/bridge_call.h"

namespace mosk::platform {

// Writes whole lines to a file descriptor; lines from several threads never
// interleave. Write failures (a closed reader) are ignored. A pipe gets the
// largest buffer the system allows a process (at most 4 MiB).
class LineWriter {
 public:
  explicit LineWriter(int fd);
  void answer(const Json& id, bool ok, const Json& value);
  // The answer to a call whose id is `id_text`, JSON text as the caller
  // wrote it. The reply is written as text straight from the value.
  void answer_text(std::string_view id_text, bool ok, const Json& value);
  void event(std::string_view name, const Json& payload);

 private:
  void write_line(std::string& text);
  int fd_;
  std::mutex mutex_;
};

struct BridgeOptions {
  size_t max_line_bytes = kMaxCallBytes;
};

// Serves the calls read from in_fd until end of input, then returns once
// every call taken has been answered.
// The text of the top-level member "id" of a line meant as a call object,
// as written, when it is a number or a string; read as far as the id (the
// last one when given twice) even when a later part of the line is no valid
// JSON.
std::optional<std::string> call_id_text(std::string_view line);

void serve_json_lines(int in_fd, LineWriter& out, const BridgeInvoke& invoke, const BridgeOptions& options = {});

}  // namespace mosk::platform
