#include "platform/json_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "platform/call_order.h"
#include "platform/call_text.h"
#include "platform/reply.h"
#include "platform/shell.h"
#include "util/base64.h"
#include "util/log.h"

namespace mosk::platform {

namespace {

constexpr std::string_view kInvalid = "invalid call: ";

// Calls taken and not yet answered.
struct InFlight {
  std::mutex mutex;
  std::condition_variable done;
  size_t count = 0;  // REQUIRES: mutex
};

class Bridge {
 public:
  Bridge(LineWriter& out, const BridgeInvoke& invoke, const BridgeOptions& options)
      : out_(out), invoke_(invoke), options_(options), in_flight_(std::make_shared<InFlight>()) {}

  void line(CallText& call);
  void too_long(size_t bytes);
  void wait_for_answers();

 private:
  void reject(const Json& id, const std::string& why) { out_.answer(id, false, std::string(kInvalid) + why); }
  void reject_at(std::string_view id_text, const std::string& why) {
    out_.answer_text(id_text, false, Json(std::string(kInvalid) + why));
  }

  LineWriter& out_;
  const BridgeInvoke& invoke_;
  const BridgeOptions& options_;
  std::shared_ptr<InFlight> in_flight_;
  std::shared_ptr<CallOrder> order_ = std::make_shared<CallOrder>();
};

void Bridge::too_long(size_t bytes) {
  reject(nullptr, "line of " + std::to_string(bytes) + " bytes is longer than the limit of " +
                      std::to_string(options_.max_line_bytes) + " bytes");
}

void Bridge::line(CallText& call) {
  const size_t cr = call.text().ends_with('\r') ? 1 : 0;
  // The line less its "\r", taken anew each time: a call that does not read
  // is read again as given, and its text then is that.
  auto text = [&] { return std::string_view(call.text()).substr(0, call.text().size() - cr); };
  if (text().find_first_not_of(" \t") == std::string_view::npos) return;
  Json msg;
  std::vector<json::KeyPath> repeats;
  try {
    msg = call.read(repeats, cr);
  } catch (const json::ReadError& e) {
    // A call whose id reads is answered on it, whatever else fails to read.
    std::string why = std::string("not JSON: ") + e.what();
    if (auto id = call_id_text(text())) return reject_at(*id, why);
    return reject(nullptr, why);
  }
  if (!msg.is_object()) return reject(nullptr, "a call must be a JSON object");
  auto id_it = msg.find("id");
  if (id_it == msg.end() || !(id_it->is_number() || id_it->is_string())) {
    return reject(nullptr, "a call needs an `id` that is a number or a string");
  }
  // The parsed id has been read as a double when large; the answer carries
  // the caller's own text.
  std::string id = call_id_text(text()).value_or(json::write_json(*id_it));
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return reject_at(id, "`cmd` must be a string");
  std::string window = "main";
  if (auto w = msg.find("window"); w != msg.end()) {
    if (!w->is_string()) return reject_at(id, "`window` must be a string");
    window = w->get<std::string>();
  }
  Json args = Json::object();
  if (auto a = msg.find("args"); a != msg.end()) {
    if (!a->is_object()) return reject_at(id, "`args` must be a JSON object");
    args = std::move(*a);
  }

  {
    std::lock_guard lock(in_flight_->mutex);
    ++in_flight_->count;
  }
  std::string command = cmd->get<std::string>();
  const bool barrier = is_barrier_command(command);
  // Started in the connection's order: a file command waits for the calls
  // before it, the calls after it wait for its answer.
  auto taken = std::make_shared<BridgeCall>(BridgeCall{std::move(command), std::move(args), std::move(window),
                                                      repeated_keys_in(std::move(repeats), "args"),
                                                      call.take_attachments()});
  order_->submit(barrier, [this, taken, id = std::move(id)](CallOrder::Finished finished) {
    invoke_(std::move(*taken), [out = &out_, in_flight = in_flight_, id, finished](bool ok, Json value) {
      out->answer_text(id, ok, value);
      reply::recycle(value);  // sent: its buffer serves the next answer
      finished();
      std::lock_guard lock(in_flight->mutex);
      if (--in_flight->count == 0) in_flight->done.notify_all();
    });
  });
}

void Bridge::wait_for_answers() {
  std::unique_lock lock(in_flight_->mutex);
  in_flight_->done.wait(lock, [&] { return in_flight_->count == 0; });
}

}  // namespace

std::optional<std::string> call_id_text(std::string_view line) {
  std::optional<std::string> found;
  try {
    json::TextReader r(line);
    if (r.peek_ws() != '{') return std::nullopt;
    r.enter();
    r.eat();
    bool first = true;
    while (r.map_next(first)) {
      r.eat();
      const bool is_id = r.read_string() == "id";
      r.colon();
      const int c = r.peek_ws();
      const size_t start = r.offset();
      r.skip_value();
      if (!is_id) continue;
      if (c == '"' || c == '-' || (c >= '0' && c <= '9')) {
        found = std::string(line.substr(start, r.offset() - start));
      } else {
        found.reset();
      }
    }
  } catch (const json::ReadError&) {
  }
  return found;
}

namespace {

// Writes every part in order; a pipe closed or failing ends the writing (the
// reader is gone, nobody is left to answer).
void write_parts(int fd, iovec* part, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto done = static_cast<size_t>(n);
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
}

// The pipe's buffer made as large as the system lets a process make it (up
// to 4 MiB): a large answer then goes through in a few writes, not one per
// 64 KiB the reader takes.
void widen_pipe(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  long size = 1 << 20;  // the usual limit
  if (int limit = ::open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC); limit >= 0) {
    char text[32] = {};
    if (::read(limit, text, sizeof text - 1) > 0) size = std::atol(text);
    ::close(limit);
  }
  size = std::clamp(size, 1L << 16, 4L << 20);
  while (size > (1 << 16) && ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) < 0) size /= 2;
}

}  // namespace

LineWriter::LineWriter(int fd) : fd_(fd) { widen_pipe(fd); }

void LineWriter::write_line(std::string& text) {
  text += '\n';
  iovec whole{text.data(), text.size()};
  std::lock_guard lock(mutex_);
  write_parts(fd_, &whole, 1);
}

void LineWriter::answer(const Json& id, bool ok, const Json& value) { answer_text(json::write_json(id), ok, value); }

// The line is text from the start: the reply is written once, never copied
// into a wrapping tree. Bytes go as their Base64 text in "bytes", in place
// of "ok" (a line holds JSON text only).
void LineWriter::answer_text(std::string_view id_text, bool ok, const Json& value) {
  std::string text = "{\"id\":";
  text += id_text;
  if (reply::is_bytes(value)) {
    const std::string_view bytes = reply::byte_view(value);
    text.reserve(text.size() + (bytes.size() + 2) / 3 * 4 + 16);
    text += ",\"bytes\":\"";  // only successes are bytes
    base64_append(text, bytes);
    text += '"';
  } else if (reply::is_json_text(value)) {
    // Ready text goes out from where it lies, between the line's head and
    // tail, never copied into the line.
    text += ok ? ",\"ok\":" : ",\"err\":";
    const std::string_view ready = reply::byte_view(value);
    iovec parts[3] = {{text.data(), text.size()},
                      {const_cast<char*>(ready.data()), ready.size()},
                      {const_cast<char*>("}\n"), 2}};
    std::lock_guard lock(mutex_);
    write_parts(fd_, parts, 3);
    return;
  } else {
    text += ok ? ",\"ok\":" : ",\"err\":";
    reply::append_json(text, value);
  }
  text += '}';
  write_line(text);
}

void LineWriter::event(std::string_view name, const Json& payload) {
  std::string text = "{\"event\":" + json::write_json(Json(std::string(name))) + ",\"payload\":";
  text += json::write_json(payload);
  text += '}';
  write_line(text);
}

void serve_json_lines(int in_fd, LineWriter& out, const BridgeInvoke& invoke, const BridgeOptions& options) {
  Bridge bridge(out, invoke, options);
  // A line's strings that are files are decoded as they arrive: the file
  // is held once, as its bytes.
  CallText pending(2);
  std::optional<size_t> discarding;  // bytes of an over-long line skipped so far
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) log_line("bridge", std::string("reading the input failed: ") + std::strerror(errno));
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      chunk.remove_prefix(nl == std::string_view::npos ? chunk.size() : nl + 1);
      if (discarding) {
        *discarding += part.size();
      } else if (pending.bytes_given() + part.size() > options.max_line_bytes) {
        discarding = pending.bytes_given() + part.size();
        pending.clear();
      } else {
        pending.add(part);
      }
      if (nl == std::string_view::npos) break;
      if (discarding) {
        bridge.too_long(*discarding);
        discarding.reset();
      } else {
        pending.finish();
        bridge.line(pending);
        pending.clear();
      }
    }
  }
  if (discarding) {
    bridge.too_long(*discarding);
  } else if (pending.bytes_given() > 0) {
    pending.finish();
    bridge.line(pending);
  }
  bridge.wait_for_answers();
}

}  // namespace mosk::platform
