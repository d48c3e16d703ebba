#pragma once
// The loopback capture server the browser extension talks to: one
// HttpServer per loopback address (127.0.0.1 and [::1]) on one port, the
// routes /ping, /api/clip/setup, POST /api/clip and POST /pin, and the
// hand-over of the pairing request to the pairing area.
//
// Every request is screened before its body is read: the Host must name
// this server (no DNS rebinding), and an Origin that is not the extension's
// is refused on every route, so no web page can plant clippings or read the
// clip secret. A request without an Origin (a local tool) passes, except
// for pairing. An allowed origin is echoed in the CORS headers; "*" is
// never sent.
// A body over kMaxBody is answered 413, with the headers of every answer;
// so is what the HTTP server turns down itself (400, 408, 414, 431, 501,
// 503, 505), with the allowed origin whenever its line was read, and so is the
// refusal of another host. Every answer closes its connection ("Connection:
// close").
//
// Captures are answered on the server's own thread, one at a time per
// address; the library serialises the two addresses with its own lock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/http_server.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::capture_server {

inline constexpr int kPort = 47812;
inline constexpr std::string_view kPairTarget = "/api/clipper/pair";
inline constexpr size_t kMaxBody = size_t{2} << 20;
// What the bodies being read on one address may hold at once.
inline constexpr size_t kBodiesMemory = 8 * kMaxBody;
inline constexpr std::string_view kAppName = "mosk-desktop";

// "link", the kind of a /pin body without one.
std::string_view default_pin_kind();

// The browser extension's own origin.
std::string_view extension_origin();
// The extension's origin, or the development origin of
// MOSK_CLIPPER_DEV_ORIGIN (read afresh: at least 19 characters, beginning
// "chrome-extension://"). Byte for byte, case-sensitive.
bool origin_allowed(std::string_view origin);

// The headers of every answer. `origin` is the request's origin once it is
// known to be allowed: it is echoed, with Allow-Private-Network; without one
// neither is sent.
std::vector<std::pair<std::string, std::string>> cors_headers(std::optional<std::string_view> origin);
// `body` as compact JSON, an object's members sorted by name.
std::string json_text(const Json& body);
// json_text(body), the status, the JSON type and cors_headers(origin).
platform::HttpResponse respond_json(int status, const Json& body, std::optional<std::string_view> origin);
// {"error": error, "ok": false}.
platform::HttpResponse respond_failure(int status, std::string_view error, std::optional<std::string_view> origin);

// The request's Origin when it is allowed, else none (also for none sent).
std::optional<std::string_view> allowed_origin(const platform::HttpRequest& request);
// The refusal of a request whose Host is not this server's (127.0.0.1,
// [::1] or localhost with `port`), whose Origin is not allowed, or a
// pairing request without an Origin; none for a request that passes.
std::optional<platform::HttpResponse> screen(const platform::HttpRequest& request, int port);

// The language of /ping: "lang.txt" in the configuration folder, trimmed,
// when it is 1 to 10 ASCII letters, digits or "-"; else "en".
std::string ping_language(const std::filesystem::path& config_dir);

// What /ping reads from disk, judged by the files' metadata: the answer is
// computed again only when settings.json or lang.txt may have changed, so
// a /ping costs two stat calls. A file changed within the last two seconds
// of the computed answer (timestamps are coarse, and a rewrite can keep the
// size and even the inode) never lets the answer be reused.
class PingAnswer {
 public:
  // The answer for these files: `compute()` when they may have changed.
  std::string get(const std::filesystem::path& settings_file, const std::filesystem::path& lang_file,
                  const std::function<std::string()>& compute);

 private:
  struct Stamp {
    bool exists = false;
    int64_t inode = 0, size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stamp_of(const std::filesystem::path& file);

  std::mutex mutex_;
  std::optional<std::string> answer_;    // REQUIRES: mutex_
  Stamp settings_{}, lang_{};            // REQUIRES: mutex_
  int64_t computed_at_ns_ = 0;           // REQUIRES: mutex_; wall clock
};

// Runs one pass at a time of a long job on a thread of its own, started at
// the first request and joined on destruction; a request during a pass asks
// for exactly one more pass after it, so a burst of requests makes at most
// two passes.
class SerialRunner {
 public:
  explicit SerialRunner(std::function<void()> pass) : pass_(std::move(pass)) {}
  ~SerialRunner();
  SerialRunner(const SerialRunner&) = delete;
  void request();
  // Blocks until no pass runs or is asked for (tests).
  void wait_idle();

 private:
  void run();

  std::function<void()> pass_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  bool asked_ = false;    // REQUIRES: mutex_
  bool running_ = false;  // REQUIRES: mutex_
  bool stop_ = false;     // REQUIRES: mutex_
  std::thread thread_;    // REQUIRES: mutex_ to start
};

// Answers a pairing request, now or later from any thread.
using PairHandler = std::function<void(platform::HttpRequest, platform::HttpServer::Respond)>;

// What the servers of both addresses share.
class Loopback {
 public:
  Loopback(state::LibraryState& library, platform::Shell& shell, PairHandler pair);
  Loopback(const Loopback&) = delete;

  // The answer to every request but the pairing one.
  platform::HttpResponse route_request(const platform::HttpRequest& request);
  void handle(platform::HttpRequest request, platform::HttpServer::Respond respond);
  // Waits for the back-fill passes asked for (tests).
  void wait_for_backfill() { backfill_.wait_idle(); }

 private:
  platform::HttpResponse ping(std::optional<std::string_view> origin);
  platform::HttpResponse capture(const platform::HttpRequest& request, bool clip);

  state::LibraryState& library_;
  platform::Shell& shell_;
  PairHandler pair_;
  PingAnswer ping_answer_;
  SerialRunner backfill_;
};

// Starts a server's thread with its body. The program's starter is
// std::thread's, which throws std::system_error when the system gives no
// thread.
using ThreadStart = std::function<std::thread(std::function<void()>)>;
std::thread start_thread(std::function<void()> body);

// One address's server, serving on a thread of its own from start() until
// stop() or its destruction.
class LoopbackServer {
 public:
  LoopbackServer(Loopback& loopback, std::string address);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  // Throws std::runtime_error when the address can't be bound.
  int bind(int port);
  // Throws what `start_with` throws when the thread can't be started.
  void start(const ThreadStart& start_with = start_thread);
  // Ends serving (answers already given still go out, for up to two
  // seconds) and joins the thread; the port is free once it returns.
  void stop();
  int port() const { return server_.port(); }
  // "127.0.0.1:47812", "[::1]:47812".
  std::string address_text(int port) const;

 private:
  Loopback& loopback_;
  std::string address_;
  platform::HttpServer server_;
  std::thread thread_;
};

// The port: MOSK_LOOPBACK_PORT when it is a number from 0 (any free port)
// to 65535, else kPort.
int loopback_port();

// Binds and starts a server on each loopback address, logging
// "[pins] loopback server listening on http://ADDRESS" or "[pins] failed to
// bind ADDRESS (why). Pin endpoint will be unavailable on this address.".
// A thread that cannot be started is logged "[pins] spawn pin server
// thread: why" and thrown as std::runtime_error "spawn pin server thread",
// which ends the start-up. The servers and `loopback` must outlive the
// returned list.
std::vector<std::unique_ptr<LoopbackServer>> start_servers(Loopback& loopback, int port,
                                                           const ThreadStart& start_with = start_thread);

// Both addresses' servers with what they share, as the setup step starts
// them.
class LoopbackService {
 public:
  LoopbackService(state::LibraryState& library, platform::Shell& shell, PairHandler pair, int port);
  LoopbackService(const LoopbackService&) = delete;
  // Stops both servers; a pairing answer given after it goes nowhere.
  void stop();

 private:
  Loopback loopback_;
  std::vector<std::unique_ptr<LoopbackServer>> servers_;
};

// The setup step: the servers on loopback_port(), kept in the states'
// background work, which stops them before the states go away.
void start_loopback_servers(state::AppStates& states, platform::Shell& shell, PairHandler pair);

}  // namespace mosk::capture_server
