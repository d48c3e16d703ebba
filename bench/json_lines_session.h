#pragma once
// One JSON-lines session kept open for a whole benchmark run, as the program
// keeps its own: a call costs what it costs there, without a session and its
// threads set up for each call (what Harness::bridge does, fit for tests).
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "json/value.h"
#include "platform/json_lines.h"
#include "support/harness.h"

namespace mosk::bench {

class JsonLinesSession {
 public:
  explicit JsonLinesSession(mosk::testing::Harness& h) {
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe failed");
    writer_ = std::make_unique<platform::LineWriter>(out_[1]);
    serve_ = std::thread([this, &h] { platform::serve_json_lines(in_[0], *writer_, h.dispatcher().bridge_invoke()); });
  }
  ~JsonLinesSession() {
    ::close(in_[1]);
    serve_.join();
    for (int fd : {in_[0], out_[0], out_[1]}) ::close(fd);
  }
  JsonLinesSession(const JsonLinesSession&) = delete;

  // One call; returns its answer line; throws on a failure.
  std::string call(const std::string& cmd, const Json& args) {
    const std::string id = std::to_string(++calls_);
    const std::string line = Json{{"id", calls_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(in_[1], line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("bridge input closed");
      done += static_cast<size_t>(n);
    }
    // Events may come first; the call's own line ends the wait.
    for (;;) {
      std::string out = next_line();
      if (out.starts_with("{\"id\":" + id + ",\"err\"")) throw std::runtime_error(cmd + ": " + out);
      if (out.starts_with("{\"id\":" + id + ",")) return out;
    }
  }

 private:
  std::string next_line() {
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char buf[65536];
      const ssize_t n = ::read(out_[0], buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("bridge output closed");
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::unique_ptr<platform::LineWriter> writer_;
  std::thread serve_;
  int64_t calls_ = 0;
  std::string buffer_;
};

}  // namespace mosk::bench
