/*
 * Runs the loopback HTTP servers through which the browser extension saves clips and pins. A
 * LoopbackService owns one Loopback and a LoopbackServer for each address that could be bound, all
 * of them sharing that Loopback. screen decides whether a request is refused for its host or
 * origin; handle passes pairing to its own handler and sends the rest through route_request. A
 * stored capture is announced with "pins:updated" and may wake a SerialRunner that fetches images
 * in the background. PingAnswer keeps the ping body until the files behind it change.
 */
#include "capture_server/server.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "config/version.h"
#include "error/app_error.h"
#include "json/record.h"
#include "json/writer.h"
#include "library/clippings/images.h"
#include "library/clippings/clippings.h"
#include "library/user_library.h"
#include "records/clips.h"
#include "records/loopback.h"
#include "settings/settings.h"
#include "util/bounded_files.h"
#include "util/env.h"
#include "util/log.h"
#include "util/thread_name.h"
#include "util/unicode.h"
#include "util/unsigned_text.h"

namespace mosk::capture_server {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

// The extension's published origin. A setting of the build, not a secret.
constexpr std::string_view kExtensionOrigin = "chrome-extension://kpmfhclbndgeoaijcefdmgkbnhjoaipl";
constexpr std::string_view kDevOriginPrefix = "chrome-extension://";
// The clip secret's default; the setting "clip_secret" replaces it.
constexpr std::string_view kDefaultClipSecret = "amber-otter-harbor";
constexpr std::string_view kNotSignedIn = "not signed in \u2014 sign in to Mosk first";

// Other methods on these two paths are no captures; a GET of "/pin" ends in the 404 of
// route_request.
bool is_capture(const HttpRequest& r) { return r.method == "POST" && (r.target == "/api/clip" || r.target == "/pin"); }

std::string theme_for_ping(const platform::Shell& shell) {
  // The windows report no theme through the shell: the main window counts
  // as light.
  std::string theme = "light";
  auto chosen = settings::get_string(shell, "theme");
  // Only "studio" changes the answer; an unset or unknown theme stays light.
  if (chosen == "studio") theme = "dark";
  if (chosen == "daylight") theme = "light";
  return theme;
}

std::string accent_for_ping(const platform::Shell& shell) {
  static constexpr std::string_view kAccents[] = {"ink", "sage", "coral", "blueprint", "terracotta"};
  auto chosen = settings::get_string(shell, "accent_palette");
  // A stored name outside the list is not passed on; the extension gets "coral" instead.
  if (chosen && std::find(std::begin(kAccents), std::end(kAccents), *chosen) != std::end(kAccents)) return *chosen;
  return "coral";
}

}  // namespace

std::string_view default_pin_kind() { return "link"; }

std::string_view extension_origin() { return kExtensionOrigin; }

bool origin_allowed(std::string_view origin) {
  if (origin == kExtensionOrigin) return true;
  auto dev = env_text("MOSK_CLIPPER_DEV_ORIGIN");
  // The whole origin has to match, not just its prefix. The variable counts only when it names an
  // extension origin, so a web address set there is ignored.
  return dev && dev->size() >= 19 && dev->starts_with(kDevOriginPrefix) && origin == *dev;
}

// Without an origin the headers that grant access are left out, and a browser then keeps the
// answer from a script of another origin. Vary tells caches that the answer depends on who asked.
std::vector<std::pair<std::string, std::string>> cors_headers(std::optional<std::string_view> origin) {
  std::vector<std::pair<std::string, std::string>> out;
  if (origin) out.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
  out.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  out.emplace_back("Access-Control-Allow-Headers", "Content-Type, Authorization, X-Clip-Secret, X-Extension-Token");
  if (origin) out.emplace_back("Access-Control-Allow-Private-Network", "true");
  out.emplace_back("Cache-Control", "no-store");
  if (origin) out.emplace_back("Vary", "Origin");
  return out;
}

// Sorts the members by key, so the text does not depend on the order in which a caller lists them.
// Only the outermost object is sorted; nested values are written as they stand.
std::string json_text(const Json& body) {
  if (!body.is_object()) return json::write_json(body);
  std::vector<std::pair<std::string, Json>> members;
  for (const auto& [key, value] : body.items()) members.emplace_back(key, value);
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json sorted = Json::object();
  for (auto& [key, value] : members) sorted[key] = std::move(value);
  return json::write_json(sorted);
}

HttpResponse respond_json(int status, const Json& body, std::optional<std::string_view> origin) {
  return HttpResponse{status, "application/json", json_text(body), cors_headers(origin)};
}

HttpResponse respond_failure(int status, std::string_view error, std::optional<std::string_view> origin) {
  return respond_json(status, Json{{"error", std::string(error)}, {"ok", false}}, origin);
}

// None when the header is absent or the origin is not allowed; cors_headers then grants nothing,
// so this result can go straight into an answer.
std::optional<std::string_view> allowed_origin(const HttpRequest& request) {
  auto origin = request.header("Origin");
  if (origin && origin_allowed(*origin)) return origin;
  return std::nullopt;
}

std::optional<HttpResponse> screen(const HttpRequest& request, int port) {
  if (!request.addressed_to_loopback(port)) return respond_failure(403, "host", allowed_origin(request));
  auto origin = request.header("Origin");
  // An Origin header, when present, must be an allowed one. A request without the header passes,
  // as a GET of "/ping" from a command line does, except for the pairing POST, which must carry
  // it. The refusal names no origin because there is no allowed one to echo.
  if (origin ? !origin_allowed(*origin) : (request.method == "POST" && request.target == kPairTarget))
    return respond_failure(403, "origin", std::nullopt);
  return std::nullopt;
}

std::string ping_language(const std::filesystem::path& config_dir) {
  // Through the regular-file reader: a FIFO planted at the name would stop
  // the server on its open, and a device would be read without end.
  constexpr uint64_t kMostRead = 255;
  auto bytes = read_file_capped(config_dir / "lang.txt", kMostRead);
  if (!bytes) return "en";
  std::string_view text = trim(*bytes);
  // What is left must be 1 to 10 ASCII letters, digits or "-". "nb-NO" with a line break after it
  // gives "nb-NO"; "nb_NO" gives "en".
  if (text.empty() || text.size() > 10) return "en";
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return "en";
  return std::string(text);
}

// ---- PingAnswer ------------------------------------------------------------------

PingAnswer::Stamp PingAnswer::stamp_of(const std::filesystem::path& file) {
  struct ::stat st {};
  // A stat that fails for whatever reason counts as no file, and two such stamps are equal, so a
  // missing file does not prevent reuse.
  if (::stat(file.c_str(), &st) != 0) return Stamp{};
  auto ns = [](const ::timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  // Inode and ctime catch what size and mtime can miss: a file replaced by a rename, or rewritten
  // at the same length with its mtime set back.
  return Stamp{true, static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size), ns(st.st_mtim),
               ns(st.st_ctim)};
}

std::string PingAnswer::get(const std::filesystem::path& settings_file, const std::filesystem::path& lang_file,
                            const std::function<std::string()>& compute) {
  constexpr int64_t kSettled = int64_t{2'000'000'000};
  // Taken before compute reads the files. A write that falls in between leaves the older stamp
  // stored, so the next call sees a difference and computes again.
  const Stamp settings = stamp_of(settings_file), lang = stamp_of(lang_file);
  std::lock_guard lock(mutex_);
  auto settled = [this](const Stamp& s) {
    // A file changed just before the answer was computed could change again without a visible step
    // in its times, so its stamp is not yet relied on. Changed at 10 s and computed at 11 s, the
    // test 10 < 9 fails and the next call recomputes; if that happens at 13 s, 10 < 11 holds and
    // the answer is kept from then on.
    return !s.exists || (s.mtime_ns < computed_at_ns_ - kSettled && s.ctime_ns < computed_at_ns_ - kSettled);
  };
  if (answer_ && settings == settings_ && lang == lang_ && settled(settings) && settled(lang)) return *answer_;
  // Read before compute runs, so the files are looked at no earlier than this time, as the settled
  // test assumes.
  computed_at_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // Runs with the mutex held: other callers wait for this result, and compute must not call get on
  // the same object.
  answer_ = compute();
  settings_ = settings;
  lang_ = lang;
  return *answer_;
}

// ---- SerialRunner ----------------------------------------------------------------

SerialRunner::~SerialRunner() {
  {
    // Set under the mutex, or the worker could test its condition, miss the change and then sleep
    // through the wake-up.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Waits for a pass under way to finish; one that was asked for but not begun is dropped, since
  // run looks at stop_ first. Without an earlier request there is no thread to join.
  if (thread_.joinable()) thread_.join();
}

// Requests merge: asked_ is a flag and not a count, so ten requests during one pass lead to a
// single further pass. The thread is created on the first request, under the lock, so two callers
// cannot both create it.
void SerialRunner::request() {
  std::lock_guard lock(mutex_);
  asked_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void SerialRunner::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ || stop_; });
    if (stop_) break;
    // Cleared before the pass and not after it, so a request that arrives meanwhile sets it again
    // and is not lost.
    asked_ = false;
    running_ = true;
    // Released for the length of the pass, so request does not block behind slow work.
    lock.unlock();
    // An exception that left the thread function would end the whole program.
    try {
      pass_();
    } catch (...) {
      // A failed pass is silent; the next request tries again.
    }
    lock.lock();
    running_ = false;
    // With another request waiting the runner is not idle yet, and waiters stay asleep until the
    // pass for that one is done.
    if (!asked_) idle_.notify_all();
  }
  // The loop was left through stop_: waiters are released even if a request is still pending,
  // which is why wait_idle accepts stop_ in place of an unset asked_.
  running_ = false;
  idle_.notify_all();
}

void SerialRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (!asked_ || stop_) && !running_; });
}

// ---- Loopback --------------------------------------------------------------------

Loopback::Loopback(state::LibraryState& library, platform::Shell& shell, PairHandler pair)
    : library_(library), shell_(shell), pair_(std::move(pair)), backfill_([this] {
        // Runs on the runner's thread, so the library and the shell must outlive the runner. The
        // windows are told only when the pass reports more than zero images.
        if (library::clippings::backfill_main_images(library_) > 0) shell_.emit("pins:updated", nullptr);
      }) {}

HttpResponse Loopback::ping(std::optional<std::string_view> origin) {
  const std::filesystem::path config = shell_.config_dir();
  // The body is reused while the settings file and lang.txt keep their stamps. The headers are
  // added outside the cache because they depend on the origin of each request.
  std::string body = ping_answer_.get(config / settings::kFileName, config / "lang.txt", [&] {
    return json_text(Json{{"accent", accent_for_ping(shell_)},
                          {"app", kAppName},
                          {"lang", ping_language(config)},
                          {"ok", true},
                          {"theme", theme_for_ping(shell_)},
                          {"version", config::kProgramVersion}});
  });
  return HttpResponse{200, "application/json", std::move(body), cors_headers(origin)};
}

// Both request forms are reduced to the same five values, kind, url, title, image address and
// data, and then share one insert. A body that cannot be read is answered 400 before the library
// is touched.
HttpResponse Loopback::capture(const HttpRequest& request, bool clip) {
  const auto origin = allowed_origin(request);
  std::string kind, why;
  std::optional<std::string> url, title, image_url;
  Json data = Json::object();
  try {
    if (!is_valid_utf8(request.body)) return respond_failure(400, "read body: the body is not UTF-8", origin);
    if (clip) {
      auto payload = json::read_text<records::ClipPayload>(request.body);
      // A clip is always stored as "product"; a pin brings its own kind.
      kind = "product";
      url = payload.url;
      title = payload.name;
      image_url = payload.image_address();
      data = payload.extra;
    } else {
      auto payload = json::read_text<records::PinPayload>(request.body);
      kind = payload.kind;
      url = payload.url;
      title = payload.title;
      image_url = payload.image_url;
      // Absent and null data both leave the empty object set above.
      if (payload.data && !payload.data->is_null()) data = *payload.data;
    }
  } catch (const json::ReadError& e) {
    return respond_failure(400, std::string("invalid JSON: ") + e.what(), origin);
  }
  std::string id;
  try {
    id = library::clippings::insert_capture(library_, kind, url, title, image_url, data);
  } catch (const AppError& e) {
    // The status tells the extension what went wrong: 503 when no project is open, 400 with the
    // plain text when a pin's values are refused, and 500 with the diagnostic for other errors,
    // refused clips among them.
    if (e.kind() == AppError::Kind::NoProjectOpen) return respond_failure(503, kNotSignedIn, origin);
    if (e.kind() == AppError::Kind::Invalid && !clip) return respond_failure(400, e.text(), origin);
    return respond_failure(500, e.diagnostic(), origin);
  } catch (const std::exception& e) {
    return respond_failure(500, e.what(), origin);
  }
  // Reached only after a successful insert, so the windows do not reload for a refused capture.
  shell_.emit("pins:updated", nullptr);
  // A capture made while signed out lands in the inbox: its image is
  // fetched now, by one back-fill at a time.
  if (clip && !library::is_open(library_)) backfill_.request();
  return respond_json(200, Json{{"id", id}, {"ok", true}}, origin);
}

HttpResponse Loopback::route_request(const HttpRequest& request) {
  const auto origin = allowed_origin(request);
  // Answers a browser's preflight for every path, before any routing; the headers alone say
  // whether the real request may follow.
  if (request.method == "OPTIONS") return HttpResponse{204, "", "", cors_headers(origin)};
  if (request.method == "GET" && request.target == "/ping") return ping(origin);
  if (request.method == "GET" && request.target == "/api/clip/setup") {
    std::string secret = settings::get_string(shell_, "clip_secret").value_or(std::string(kDefaultClipSecret));
    return respond_json(200, Json{{"app", kAppName}, {"clipSecret", secret}, {"userId", nullptr}}, origin);
  }
  if (is_capture(request)) return capture(request, request.target == "/api/clip");
  return respond_failure(404, "not found", origin);
}

void Loopback::handle(HttpRequest request, platform::HttpServer::Respond respond) {
  // The pair handler gets `respond` itself and answers in its own time. With no handler set, the
  // request goes on to route_request like any other.
  if (request.method == "POST" && request.target == kPairTarget && pair_) return pair_(std::move(request), respond);
  HttpResponse response = route_request(request);
  // By the time sending fails there is nobody left to answer, so the reason goes to the log.
  response.send_failed = [](std::string_view why) { log_line("pins", "respond error: " + std::string(why)); };
  respond(std::move(response));
}

// ---- LoopbackServer --------------------------------------------------------------

LoopbackServer::LoopbackServer(Loopback& loopback, std::string address)
    : loopback_(loopback),
      address_(std::move(address)),
      server_(
          platform::HttpServer::Routes{
              [this](const HttpRequest& r) { return screen(r, server_.port()); },
              nullptr,
              [this](HttpRequest r, platform::HttpServer::Respond respond) {
                loopback_.handle(std::move(r), std::move(respond));
              },
              [](const HttpRequest& r) { return respond_failure(413, "too large", allowed_origin(r)); },
              // What the server turns down itself carries the headers of
              // every answer too, or the extension cannot read it.
              [](int status, std::string_view why, const HttpRequest& r) {
                return respond_failure(status, why, allowed_origin(r));
              },
          },
          // A browser re-sends a request whose kept-alive connection is
          // answered 408 (it takes that for an idle connection closed), and
          // a pairing request that nobody answers ends 408: each request
          // comes on a connection of its own.
          platform::HttpLimits{.max_body = kMaxBody, .bodies_memory = kBodiesMemory, .keep_alive = false, .log_tag = "pins"}) {}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  // Has to come before the join, which waits for serve to return. A second call, as from the
  // destructor after an explicit stop, finds no thread to join.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

// Returns the port actually bound, which start_servers logs in place of the one asked for.
int LoopbackServer::bind(int port) { return server_.bind(address_, port); }

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

// Call bind first: the thread takes its name from the bound port and begins serving at once.
void LoopbackServer::start(const ThreadStart& start_with) {
  thread_ = start_with([this] {
    name_this_thread("mosk-pins-http-" + address_text(server_.port()));
    server_.serve();
  });
}

std::string LoopbackServer::address_text(int port) const {
  const bool v6 = address_.find(':') != std::string::npos;
  return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port);
}

int loopback_port() {
  const auto text = env_text("MOSK_LOOPBACK_PORT");
  const auto port = text ? parse_decimal_u64(*text) : std::nullopt;
  // Text that is unset, not a number or above 65535 falls back to kPort: "70000" does, while "0"
  // is accepted as 0.
  return port && *port <= 65535 ? static_cast<int>(*port) : kPort;
}

// Returns the servers that are running: two, one, or none when neither address could be bound,
// which is logged but is not an error.
std::vector<std::unique_ptr<LoopbackServer>> start_servers(Loopback& loopback, int port,
                                                           const ThreadStart& start_with) {
  std::vector<std::unique_ptr<LoopbackServer>> out;
  for (const char* address : {"127.0.0.1", "::1"}) {
    auto server = std::make_unique<LoopbackServer>(loopback, address);
    int bound = 0;
    try {
      bound = server->bind(port);
    } catch (const std::exception& e) {
      log_line("pins", "failed to bind " + server->address_text(port) + " (" + e.what() +
                           "). Pin endpoint will be unavailable on this address.");
      continue;
    }
    // An address that cannot be bound leaves the other serving; a thread
    // the system refuses stops the start-up.
    try {
      server->start(start_with);
    } catch (const std::system_error& e) {
      log_line("pins", std::string("spawn pin server thread: ") + e.what());
      // Unwinding destroys `out`, and with it a server already started for the first address: its
      // destructor stops it and joins its thread.
      throw std::runtime_error("spawn pin server thread");
    }
    log_line("pins", "loopback server listening on http://" + server->address_text(bound));
    // The routes and the thread hold a pointer to the server object; moving the unique_ptr leaves
    // that object where it is.
    out.push_back(std::move(server));
  }
  return out;
}

LoopbackService::LoopbackService(state::LibraryState& library, platform::Shell& shell, PairHandler pair, int port)
    : loopback_(library, shell, std::move(pair)), servers_(start_servers(loopback_, port)) {}

void LoopbackService::stop() {
  for (auto& server : servers_) server->stop();
}

void start_loopback_servers(state::AppStates& states, platform::Shell& shell, PairHandler pair) {
  auto service = std::make_shared<LoopbackService>(states.library, shell, std::move(pair), loopback_port());
  // The callback holds a plain pointer, so it relies on `service`, handed over beside it, being
  // kept for as long as the callback can run.
  states.background.keep(service, [s = service.get()] { s->stop(); });
}

}  // namespace mosk::capture_server
