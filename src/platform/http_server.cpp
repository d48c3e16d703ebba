#include "platform/http_server.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "util/log.h"

namespace mosk::platform {

namespace {

// ---- Who is at the other end ----------------------------------------------

// Both ends of a connection as the kernel keys it.
struct Ends {
  int family = 0;
  uint32_t peer_addr[4]{}, local_addr[4]{};  // network order, as in the kernel
  uint16_t peer_port = 0, local_port = 0;    // network order
};

std::optional<Ends> ends_of(int fd) {
  sockaddr_storage peer{}, local{};
  socklen_t peer_len = sizeof peer, local_len = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 || peer.ss_family != local.ss_family)
    return std::nullopt;
  Ends e;
  e.family = peer.ss_family;
  if (e.family == AF_INET) {
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    std::memcpy(e.peer_addr, &p.sin_addr, 4);
    std::memcpy(e.local_addr, &l.sin_addr, 4);
    e.peer_port = p.sin_port;
    e.local_port = l.sin_port;
  } else if (e.family == AF_INET6) {
    const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
    std::memcpy(e.peer_addr, &p.sin6_addr, 16);
    std::memcpy(e.local_addr, &l.sin6_addr, 16);
    e.peer_port = p.sin6_port;
    e.local_port = l.sin6_port;
  } else {
    return std::nullopt;
  }
  return e;
}

// What the kernel lists of the peer's socket: not found, or found with its
// owner, or found as a socket no process holds any more (closed, waiting
// out its time, or still sending its end), which has no inode and is listed
// as root's whoever had it: such a peer has no known owner.
struct Listed {
  bool found = false;
  std::optional<uid_t> owner;
};

Listed listed_as(unsigned long uid, unsigned long inode) {
  if (inode == 0) return {true, std::nullopt};
  return {true, static_cast<uid_t>(uid)};
}

// One exact look-up of the peer's socket: its source is our peer, its
// destination is us.
Listed owner_by_diagnostics(const Ends& e) {
  int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return {};
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<uint8_t>(e.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = e.peer_port;
  message.request.id.idiag_dport = e.local_port;
  std::memcpy(message.request.id.idiag_src, e.peer_addr, sizeof e.peer_addr);
  std::memcpy(message.request.id.idiag_dst, e.local_addr, sizeof e.local_addr);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Listed listed;
  timeval wait{1, 0};
  ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char reply[8192];
    ssize_t n = ::recv(nl, reply, sizeof reply, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(reply);
    if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (found->id.idiag_sport == e.peer_port && found->id.idiag_dport == e.local_port)
        listed = listed_as(found->idiag_uid, found->idiag_inode);
    }
  }
  ::close(nl);
  return listed;
}

// The same from the text table: addresses are printed as the kernel holds
// their 32-bit words, ports as numbers, both in hexadecimal.
Listed owner_by_table(const Ends& e) {
  auto endpoint = [&](const uint32_t* addr, uint16_t port) {
    std::string text;
    char word[16];
    for (int i = 0; i < (e.family == AF_INET ? 1 : 4); ++i) {
      std::snprintf(word, sizeof word, "%08X", addr[i]);
      text += word;
    }
    std::snprintf(word, sizeof word, ":%04X", ntohs(port));
    return text + word;
  };
  const std::string peer = endpoint(e.peer_addr, e.peer_port), local = endpoint(e.local_addr, e.local_port);
  std::ifstream table(e.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits;
    unsigned long uid = 0, timeout = 0, inode = 0;
    if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
    if (from == peer && to == local) return listed_as(uid, inode);
  }
  return {};
}

}  // namespace

std::optional<uid_t> loopback_peer_owner(int fd) {
  auto ends = ends_of(fd);
  if (!ends) return std::nullopt;
  if (const Listed listed = owner_by_diagnostics(*ends); listed.found) return listed.owner;
  return owner_by_table(*ends).owner;
}

using Clock = std::chrono::steady_clock;

// What the threads that answer or broadcast share with the serving thread.
// It outlives the server while an answer may still come.
struct HttpServer::Core {
  Core() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Core() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  void wake() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  const int wake_fd;
  std::mutex mutex;
  bool stop = false;                               // REQUIRES: mutex
  std::vector<std::shared_ptr<Pending>> answered;  // REQUIRES: mutex
  std::vector<std::string> frames;                 // REQUIRES: mutex; broadcasts not yet handed to the streams
  std::atomic<size_t> body_held{0}, body_most{0};  // the serving thread's count, for body_memory()
};

// One call to the handler and its answer. `finished` once the connection no
// longer waits for it (answered, or gone), after which an answer is dropped.
struct HttpServer::Pending {
  uint64_t connection;
  std::optional<HttpResponse> answer;  // REQUIRES: core mutex
  bool finished = false;               // REQUIRES: core mutex
};

// One client connection; only the serving thread touches it.
struct HttpServer::Connection {
  enum class Phase { Head, Body, Waiting, Writing, Stream, Closing };

  uint64_t id = 0;
  int fd = -1;
  Phase phase = Phase::Head;
  uint32_t events = 0;               // what epoll watches for it
  Clock::time_point turn;            // since when it owes its request
  Clock::time_point active;          // its last byte read or written
  std::string in;                    // read, not yet taken apart
  bool peer_done = false;            // the client sends no more (it half-closed)
  bool parked = false;               // its body waits, unread, for room within the bodies' bound
  Clock::time_point body_since;      // its body read since then without a pause for room
  Clock::duration body_read_before{};  // the time its body was read before body_since
  size_t body_bytes = 0;             // read while its body was read
  size_t dropped = 0;                // read and dropped while closing

  HttpRequest request;
  bool http10 = false;
  bool close_after = false;
  bool head_only = false;            // a HEAD: the answer's body is not sent
  bool chunked_in = false;
  bool continue_owed = false;        // "100 Continue", once its body has room
  size_t length_left = 0;            // of a body with a Content-Length
  enum class Chunk { Size, Data, DataEnd, Trailer } chunk = Chunk::Size;
  size_t chunk_left = 0;
  size_t trailer_bytes = 0;
  size_t body_held = 0;              // what its body's buffer counts against the bodies' bound
  std::shared_ptr<Pending> pending;

  // The answer being sent: its head, then its body from where it lies.
  std::string out_head, out_body;
  std::vector<std::string_view> out;
  std::shared_ptr<const void> keeps;
  std::function<void(std::string_view)> send_failed;  // of the answer being sent
  size_t out_index = 0, out_offset = 0;

  bool chunked_out = false;          // an event stream in chunks
  std::string stream_out;            // frames not yet sent
  bool stream_ending = false;        // its last chunk queued
};

namespace {

constexpr uint64_t kListenId = 0, kWakeId = 1;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kNoticeEvery = std::chrono::seconds(10);
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kChunkLineMax = 1024;
constexpr size_t kDropMax = size_t{1} << 20;
// Bodies from this size up are given back to the system a moment after they
// go: the allocator would otherwise keep their memory for reuse, and a
// burst of them would leave the program that large.
constexpr size_t kLargeBody = 128 * 1024;
constexpr auto kTrimDelay = std::chrono::seconds(1);
constexpr std::string_view kConnectedFrame = ": connected\n\n";
constexpr std::string_view kKeepAliveFrame = ": keep-alive\n\n";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `token` (without case).
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (same_name(trim_space(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// One header line taken apart, its value trimmed; none for a line that is
// no well-formed field. A folded line or a name with space before its colon
// is refused: two readers could take them apart differently.
std::optional<std::pair<std::string_view, std::string_view>> header_field(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
  std::string_view value = trim_space(line.substr(colon + 1));
  if (std::any_of(value.begin(), value.end(),
                  [](char ch) { return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f; }))
    return std::nullopt;
  return std::pair(line.substr(0, colon), value);
}

// The well-formed fields among the whole lines of `head` after its request
// line, up to its end: what is known of a request refused before its
// headers could be taken apart (its Origin, for the refusal's headers).
std::vector<std::pair<std::string, std::string>> fields_read(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t nl = head.find('\n');  // the end of the request line
  while (nl != std::string_view::npos) {
    head.remove_prefix(nl + 1);
    nl = head.find('\n');
    if (nl == std::string_view::npos) break;  // a line not yet whole
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (auto field = header_field(line)) out.emplace_back(field->first, field->second);
  }
  return out;
}

// Where the head at the start of `in` ends (past its blank line), or npos
// while it is not all in.
size_t head_end(std::string_view in) {
  for (size_t at = in.find('\n'); at != std::string_view::npos; at = in.find('\n', at + 1)) {
    if (at + 1 < in.size() && in[at + 1] == '\n') return at + 2;
    if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded (a malformed one is kept as it is); with `plus`, a
// "+" is a space, as in a query.
std::string unescape(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else if (plus && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> query_of(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    if (!item.empty()) {
      size_t eq = item.find('=');
      out.emplace_back(unescape(item.substr(0, eq), true),
                       eq == std::string_view::npos ? std::string() : unescape(item.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

std::string_view reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

std::string date_header() {
  char text[64];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S GMT\r\n", &utc);
  return text;
}

bool has_body(int status) { return status >= 200 && status != 204 && status != 304; }

// Room for this many more descriptors: a desktop session's soft limit
// (often 1024) is below what the slots of the loopback servers may take.
void make_room_for_descriptors(unsigned more) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  rlim_t wanted = limit.rlim_cur + more;
  if (limit.rlim_max != RLIM_INFINITY) wanted = std::min(wanted, limit.rlim_max);
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

bool HttpRequest::addressed_to_loopback(int port) const {
  const std::string suffix = ":" + std::to_string(port);
  const std::string_view host = header("Host").value_or("");
  if (!host.ends_with(suffix)) return false;
  // Host names know no letter case: LOCALHOST is localhost.
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || name == "[::1]" || same_name(name, "localhost");
}

std::optional<std::string_view> HttpRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

// The serving thread's work: one epoll loop over the listening socket, the
// wake-up descriptor and every connection.
class HttpServer::Loop {
 public:
  Loop(HttpServer& server, int epoll_fd) : s_(server), limits_(server.limits_), epoll_(epoll_fd) {}
  ~Loop() {
    for (auto& [id, c] : connections_) close_now(*c, false);
  }
  void run();

 private:
  using Phase = Connection::Phase;

  void watch(Connection& c, uint32_t events);
  void watch_for_phase(Connection& c);
  void accept_all();
  bool make_room();
  void on_event(uint64_t id, uint32_t events);
  void take_news();
  void tend(Clock::time_point now);
  Clock::time_point next_due() const;
  std::optional<Clock::time_point> due(const Connection& c) const;

  void read_from(Connection& c);
  void settle(Connection& c);
  void advance(Connection& c);
  bool parse_head(Connection& c, size_t end);
  bool read_body(Connection& c);
  void begin_turn(Connection& c);
  void complete(Connection& c);
  void start_stream(Connection& c);

  void answer(Connection& c, HttpResponse r);
  void refuse(Connection& c, int status, std::string_view why);
  void flush(Connection& c);
  void written(Connection& c);
  void close_now(Connection& c, bool erase = true);
  void notice_limit();
  bool hold_body(Connection& c, size_t want);
  void park(Connection& c);
  void admit_parked();
  void count_body(Connection& c);
  void release_body(Connection& c);

  HttpServer& s_;
  const HttpLimits& limits_;
  int epoll_;
  bool stopping_ = false;
  Clock::time_point drain_until_{};
  bool listening_ = true;
  Clock::time_point listen_again_{};
  uint64_t next_id_ = 2;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::vector<uint64_t> ready_;  // connections with a next request already read
  Clock::time_point keep_alive_at_{};
  Clock::time_point noticed_at_{};
  unsigned unnoticed_ = 0;
  size_t bodies_held_ = 0;     // the sum of the connections' body_held
  std::deque<uint64_t> parked_;  // bodies waiting for room, in the order they came
  bool recheck_parked_ = false;  // room freed, or a waiting one gone
  uint64_t admitting_ = 0;       // the waiting one now given its turn
  Clock::time_point trim_at_{};  // when freed memory of large bodies goes back to the system
};

void HttpServer::Loop::watch(Connection& c, uint32_t events) {
  if (c.events == events) return;
  epoll_event e{};
  e.events = events;
  e.data.u64 = c.id;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
  c.events = events;
}

void HttpServer::Loop::watch_for_phase(Connection& c) {
  switch (c.phase) {
    case Phase::Head:
    case Phase::Body: return watch(c, c.peer_done || c.parked ? 0u : uint32_t{EPOLLIN});
    case Phase::Closing: return watch(c, EPOLLIN);
    case Phase::Waiting: return watch(c, 0);
    case Phase::Writing: return watch(c, EPOLLOUT);
    case Phase::Stream: return watch(c, EPOLLIN | (c.stream_out.empty() ? 0u : uint32_t{EPOLLOUT}));
  }
}

void HttpServer::Loop::notice_limit() {
  // A client that keeps knocking would otherwise fill the log.
  const auto now = Clock::now();
  if (noticed_at_ != Clock::time_point{} && now - noticed_at_ < kNoticeEvery) {
    ++unnoticed_;
    return;
  }
  std::string line = "Server reached connection limit. Closing inbound connection.";
  if (unnoticed_ > 0) line += " (" + std::to_string(unnoticed_) + " more since the last notice)";
  log_line(limits_.log_tag, line);
  noticed_at_ = now;
  unnoticed_ = 0;
}

// Every slot taken: the connection that has owed its request longest gives
// way. Connections whose request is in keep their slots.
bool HttpServer::Loop::make_room() {
  // One that is only closing goes first.
  auto rank = [](const Connection& c) { return std::pair(c.phase == Phase::Closing ? 0 : 1, c.turn); };
  Connection* oldest = nullptr;
  for (auto& [id, c] : connections_) {
    if (c->phase != Phase::Head && c->phase != Phase::Body && c->phase != Phase::Closing) continue;
    if (oldest == nullptr || rank(*c) < rank(*oldest)) oldest = c.get();
  }
  if (oldest == nullptr) return false;
  close_now(*oldest);
  return true;
}

void HttpServer::Loop::accept_all() {
  const uid_t self = ::geteuid();
  for (int round = 0; round < 256; ++round) {
    int fd = ::accept4(s_.listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the backlog waits a moment rather than
        // waking this loop again and again.
        notice_limit();
        epoll_event e{};
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listen_fd_, &e);
        listening_ = false;
        listen_again_ = Clock::now() + std::chrono::milliseconds(100);
      }
      return;
    }
    // Another user's process never gets a byte read or an answer.
    if (auto owner = loopback_peer_owner(fd); !owner || *owner != self) {
      ::close(fd);
      continue;
    }
    const auto now = Clock::now();
    if (connections_.size() >= limits_.max_connections && !make_room()) {
      notice_limit();
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->id = next_id_++;
    c->fd = fd;
    c->turn = c->active = now;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = c->id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) {
      ::close(fd);
      continue;
    }
    c->events = EPOLLIN;
    connections_.emplace(c->id, std::move(c));
  }
}

// Room for `want` bytes of the body within the bodies' bound, taken now;
// false while there is none, the connection parked, unread, until there is.
// Bodies get room in the order they asked; one alone always gets it, so a
// body as large as allowed can be read.
bool HttpServer::Loop::hold_body(Connection& c, size_t want) {
  std::string& body = c.request.body;
  if (want <= body.capacity()) return true;
  const size_t others = bodies_held_ - c.body_held;
  const bool queued = !parked_.empty() && admitting_ != c.id;
  if (others > 0 && (queued || others + want > limits_.bodies_memory)) {
    park(c);
    return false;
  }
  // Built anew to hold exactly `want`: growing in place may round it up.
  std::string room;
  room.reserve(want);
  room.append(body);
  body.swap(room);
  count_body(c);
  return true;
}

void HttpServer::Loop::park(Connection& c) {
  if (!c.parked) {
    // Waiting for room is not the client's doing: its body's clock stops.
    c.body_read_before += Clock::now() - c.body_since;
    c.parked = true;
    parked_.push_back(c.id);
  }
  watch_for_phase(c);
}

// Room freed: the bodies waiting for it are read again, in the order they
// came; the first that still finds none keeps its place.
void HttpServer::Loop::admit_parked() {
  recheck_parked_ = false;
  while (!parked_.empty()) {
    const uint64_t id = parked_.front();
    parked_.pop_front();
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second->parked) continue;
    Connection& c = *it->second;
    c.parked = false;
    c.body_since = c.active = Clock::now();
    admitting_ = id;
    watch_for_phase(c);
    settle(c);
    admitting_ = 0;
    if (connections_.count(id) != 0 && c.parked) {
      parked_.pop_back();  // where park() put it
      parked_.push_front(id);
      return;
    }
  }
}

void HttpServer::Loop::count_body(Connection& c) {
  bodies_held_ += c.request.body.capacity() - c.body_held;
  c.body_held = c.request.body.capacity();
  s_.core_->body_held = bodies_held_;
  if (bodies_held_ > s_.core_->body_most) s_.core_->body_most = bodies_held_;
}

// The body is handed on or no longer wanted: its room goes back to the
// bound, and its buffer, if still here, is freed.
void HttpServer::Loop::release_body(Connection& c) {
  std::string().swap(c.request.body);
  if (c.parked) recheck_parked_ = true;
  if (c.body_held == 0) return;
  if (c.body_held >= kLargeBody && trim_at_ == Clock::time_point{}) trim_at_ = Clock::now() + kTrimDelay;
  bodies_held_ -= c.body_held;
  c.body_held = 0;
  recheck_parked_ = true;
  s_.core_->body_held = bodies_held_;
}

void HttpServer::Loop::close_now(Connection& c, bool erase) {
  release_body(c);
  if (c.phase == Phase::Writing && c.send_failed) {
    auto told = std::move(c.send_failed);
    c.send_failed = nullptr;
    told("the connection is closed");
  }
  std::function<void(std::string_view)> unsent;  // an answer given but not yet taken up
  if (c.pending) {
    std::lock_guard lock(s_.core_->mutex);
    c.pending->finished = true;
    if (c.pending->answer) unsent = std::move(c.pending->answer->send_failed);
    c.pending->answer.reset();
  }
  if (unsent) unsent("the connection is closed");
  ::close(c.fd);  // also takes it out of epoll
  if (erase) connections_.erase(c.id);
}

void HttpServer::Loop::begin_turn(Connection& c) {
  c.phase = Phase::Head;
  c.turn = Clock::now();
  c.request = HttpRequest{};
  c.close_after = c.head_only = c.chunked_in = c.http10 = c.continue_owed = false;
  c.length_left = c.chunk_left = c.trailer_bytes = 0;
  c.chunk = Connection::Chunk::Size;
  c.pending.reset();
}

void HttpServer::Loop::read_from(Connection& c) {
  char buf[kReadChunk];
  for (int round = 0; round < 16; ++round) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return close_now(c);
    }
    if (n == 0) {
      // The client sends no more; what it sent whole is still answered.
      c.peer_done = true;
      break;
    }
    c.active = Clock::now();
    if (c.phase == Phase::Body) c.body_bytes += static_cast<size_t>(n);
    if (c.phase == Phase::Closing) {
      // Read only to end the connection cleanly, and not for long.
      c.dropped += static_cast<size_t>(n);
      if (c.dropped > kDropMax) return close_now(c);
      continue;
    }
    if (c.phase == Phase::Stream) continue;  // a stream's client has nothing to say
    c.in.append(buf, static_cast<size_t>(n));
    // Enough to decide on: the rest waits in the socket.
    if (c.phase == Phase::Head && c.in.size() > limits_.connection_memory) break;
    if (c.phase == Phase::Body && c.in.size() >= kReadChunk) break;
  }
  if (c.phase == Phase::Head || c.phase == Phase::Body) return settle(c);
  if (c.peer_done) close_now(c);
}

// Takes apart what has arrived; a client that sends no more and still owes
// part of a request is closed, that part unanswered.
void HttpServer::Loop::settle(Connection& c) {
  const uint64_t id = c.id;
  advance(c);
  if (connections_.count(id) == 0 || !c.peer_done) return;
  if (c.phase == Phase::Head || (c.phase == Phase::Body && !c.parked)) close_now(c);
}

// Takes apart what has arrived, as far as it goes.
void HttpServer::Loop::advance(Connection& c) {
  const uint64_t id = c.id;
  auto alive = [&] { return connections_.count(id) != 0; };
  while (alive() && (c.phase == Phase::Head || c.phase == Phase::Body)) {
    if (c.phase == Phase::Head) {
      // Blank lines before a request are allowed.
      size_t skip = 0;
      while (skip < c.in.size() && (c.in[skip] == '\r' || c.in[skip] == '\n')) ++skip;
      c.in.erase(0, skip);
      const size_t end = head_end(c.in);
      if (end == std::string::npos && c.in.size() <= limits_.connection_memory) return;
      if (end == std::string::npos || end > limits_.connection_memory) {
        c.request.headers = fields_read(c.in);
        const size_t line_end = c.in.find('\n');
        if (line_end == std::string::npos || line_end > limits_.connection_memory)
          return refuse(c, 414, "request target too long");
        return refuse(c, 431, "request headers too large");
      }
      if (!parse_head(c, end)) return;
      continue;
    }
    if (!read_body(c)) return;
  }
}

bool HttpServer::Loop::parse_head(Connection& c, size_t end) {
  std::string head = c.in.substr(0, end);
  c.in.erase(0, end);
  std::vector<std::string_view> lines;
  for (std::string_view rest(head); !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  HttpRequest& r = c.request;
  // The refusal still learns the well-formed fields, wherever the broken
  // line was.
  auto malformed = [&] {
    r.headers = fields_read(head);
    refuse(c, 400, "malformed request");
    return false;
  };
  if (lines.empty()) return malformed();

  // The request line: METHOD SP target SP HTTP/x.y
  std::string_view line = lines[0];
  size_t sp1 = line.find(' '), sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return malformed();
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty() ||
      std::any_of(target.begin(), target.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; }))
    return malformed();
  const bool looks_like_version = version.size() == 8 && version.starts_with("HTTP/") && version[5] >= '0' &&
                                  version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
  if (!looks_like_version) return malformed();
  r.method = std::string(method);
  r.target = std::string(target);
  const size_t question = target.find('?');
  r.path = unescape(target.substr(0, question), false);
  if (question != std::string_view::npos) r.query = query_of(target.substr(question + 1));

  for (size_t i = 1; i < lines.size(); ++i) {
    auto field = header_field(lines[i]);
    if (!field) return malformed();
    r.headers.emplace_back(field->first, field->second);
  }
  // Refused with the headers read, so that the answer can name the origin.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(c, 505, "HTTP version not supported"), false;
  const bool http10 = version == "HTTP/1.0";
  c.http10 = http10;
  // One Host, which HTTP/1.1 must send: with two, two readers could serve
  // the request for different hosts.
  const auto hosts = std::count_if(r.headers.begin(), r.headers.end(), [](const auto& h) { return same_name(h.first, "Host"); });
  if (hosts > 1 || (hosts == 0 && !http10)) return refuse(c, 400, "malformed request"), false;

  c.head_only = r.method == "HEAD";
  c.close_after = http10 || !limits_.keep_alive;
  if (auto connection = r.header("Connection"); connection && lists_token(*connection, "close")) c.close_after = true;

  // How the body is framed.
  std::optional<size_t> length;
  bool coded = false;
  size_t chunked = 0;
  for (const auto& [name, value] : r.headers) {
    if (same_name(name, "Transfer-Encoding")) {
      coded = true;
      for (std::string_view codings = value; !codings.empty();) {
        const size_t comma = codings.find(',');
        const std::string_view coding = trim_space(codings.substr(0, comma));
        codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
        if (coding.empty()) continue;
        if (!same_name(coding, "chunked")) return refuse(c, 501, "transfer coding not supported"), false;
        ++chunked;
      }
    } else if (same_name(name, "Content-Length")) {
      if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        return refuse(c, 400, "malformed request"), false;
      size_t n = static_cast<size_t>(std::stoull(value));
      if (length && *length != n) return refuse(c, 400, "malformed request"), false;
      length = n;
    }
  }
  // Chunked twice (or no coding named) leaves the body's end unknown.
  if (coded && (length || chunked != 1)) return refuse(c, 400, "malformed request"), false;
  c.chunked_in = coded;
  c.length_left = length.value_or(0);

  // The headers are in; no body has been read.
  if (stopping_) return refuse(c, 503, "the server is stopping"), false;
  if (s_.routes_.screen) {
    if (auto refusal = s_.routes_.screen(r)) {
      c.close_after = true;
      answer(c, std::move(*refusal));
      return false;
    }
  }
  if (s_.routes_.is_event_stream && s_.routes_.is_event_stream(r)) {
    start_stream(c);
    return false;
  }
  if (length && *length > limits_.max_body) {
    c.close_after = true;
    if (!s_.routes_.too_large) return refuse(c, 413, "too large"), false;
    answer(c, s_.routes_.too_large(r));
    return false;
  }
  const bool body_follows = coded || c.length_left > 0;
  if (body_follows && !http10) {
    if (auto expect = r.header("Expect"); expect && same_name(*expect, "100-continue")) c.continue_owed = true;
  }
  c.phase = Phase::Body;
  c.body_since = Clock::now();
  c.body_read_before = {};
  c.body_bytes = c.in.size();  // what came with the headers
  return true;
}

// Moves the body out of what has arrived; true once it is whole and handed
// on (or refused), false while more is needed.
bool HttpServer::Loop::read_body(Connection& c) {
  std::string& body = c.request.body;
  // A body of a known length takes its room whole before any of it is read.
  if (!c.chunked_in && !hold_body(c, body.size() + c.length_left)) return false;
  if (c.continue_owed) {
    // Only now, so that a client waiting for it holds its body back meanwhile.
    c.continue_owed = false;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kContinue.size())) {
      close_now(c);
      return false;
    }
  }
  if (!c.chunked_in) {
    size_t n = std::min(c.length_left, c.in.size());
    body.append(c.in, 0, n);
    count_body(c);
    c.in.erase(0, n);
    c.length_left -= n;
    if (c.length_left > 0) return false;
    complete(c);
    return true;
  }
  for (;;) {
    switch (c.chunk) {
      case Connection::Chunk::Size: {
        size_t nl = c.in.find('\n');
        if (nl == std::string::npos) {
          if (c.in.size() > kChunkLineMax) return refuse(c, 400, "malformed chunked body"), true;
          return false;
        }
        if (nl > kChunkLineMax) return refuse(c, 400, "malformed chunked body"), true;
        std::string_view line(c.in.data(), nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_space(line.substr(0, line.find(';')));
        size_t size = 0;
        if (line.empty() || line.size() > 15) return refuse(c, 400, "malformed chunked body"), true;
        for (char ch : line) {
          int d = hex_digit(ch);
          if (d < 0) return refuse(c, 400, "malformed chunked body"), true;
          size = size * 16 + static_cast<size_t>(d);
        }
        if (size == 0) {
          c.chunk = Connection::Chunk::Trailer;
        } else if (body.size() + size > limits_.max_body) {
          // Answered now; the rest is not read.
          c.close_after = true;
          if (!s_.routes_.too_large) return refuse(c, 413, "too large"), true;
          answer(c, s_.routes_.too_large(c.request));
          return true;
        } else {
          // Room for the chunk, the buffer doubling so that many small
          // chunks are not copied again and again; the size line waits.
          const size_t want = body.size() + size;
          if (want > body.capacity() &&
              !hold_body(c, std::max(want, std::min(limits_.max_body, 2 * body.capacity()))))
            return false;
          c.chunk_left = size;
          c.chunk = Connection::Chunk::Data;
        }
        c.in.erase(0, nl + 1);
        break;
      }
      case Connection::Chunk::Data: {
        size_t n = std::min(c.chunk_left, c.in.size());
        body.append(c.in, 0, n);
        count_body(c);
        c.in.erase(0, n);
        c.chunk_left -= n;
        if (c.chunk_left > 0) return false;
        c.chunk = Connection::Chunk::DataEnd;
        break;
      }
      case Connection::Chunk::DataEnd: {
        if (c.in.empty() || (c.in[0] == '\r' && c.in.size() < 2)) return false;
        if (c.in.starts_with("\r\n")) c.in.erase(0, 2);
        else if (c.in[0] == '\n') c.in.erase(0, 1);
        else return refuse(c, 400, "malformed chunked body"), true;
        c.chunk = Connection::Chunk::Size;
        break;
      }
      case Connection::Chunk::Trailer: {
        size_t nl = c.in.find('\n');
        if (nl == std::string::npos) {
          if (c.trailer_bytes + c.in.size() > limits_.connection_memory)
            return refuse(c, 431, "request headers too large"), true;
          return false;
        }
        c.trailer_bytes += nl + 1;
        if (c.trailer_bytes > limits_.connection_memory) return refuse(c, 431, "request headers too large"), true;
        const bool blank = nl == 0 || (nl == 1 && c.in[0] == '\r');
        c.in.erase(0, nl + 1);
        if (!blank) break;  // trailer fields are read and not kept
        complete(c);
        return true;
      }
    }
  }
}

// The whole request is in: the handler has it.
void HttpServer::Loop::complete(Connection& c) {
  c.phase = Phase::Waiting;
  watch_for_phase(c);
  auto pending = std::make_shared<Pending>(Pending{c.id, std::nullopt, false});
  c.pending = pending;
  std::shared_ptr<Core> core = s_.core_;
  Respond respond = [core, pending](HttpResponse response) {
    {
      std::unique_lock lock(core->mutex);
      if (pending->answer) return;
      if (pending->finished) {
        // The connection went while the handler worked.
        lock.unlock();
        if (response.send_failed) response.send_failed("the connection is closed");
        return;
      }
      pending->answer = std::move(response);
      core->answered.push_back(pending);
    }
    core->wake();
  };
  // The routes may still want to know the request after the handler has it
  // (a refusal when the server stops); its body is the handler's.
  HttpRequest handed = std::move(c.request);
  c.request = HttpRequest{handed.method, handed.path, handed.target, handed.headers, handed.query, {}};
  release_body(c);
  try {
    if (!s_.routes_.handle) throw std::runtime_error("no handler");
    s_.routes_.handle(std::move(handed), respond);
  } catch (const std::exception& e) {
    respond(HttpResponse{500, "text/plain", e.what(), {}});
  }
  // An answer given at once goes out at once.
  std::optional<HttpResponse> now;
  {
    std::lock_guard lock(core->mutex);
    if (pending->answer) {
      now = std::move(*pending->answer);
      pending->answer.reset();
      pending->finished = true;
    }
  }
  if (now) answer(c, std::move(*now));
}

void HttpServer::Loop::refuse(Connection& c, int status, std::string_view why) {
  c.close_after = true;
  HttpResponse r = s_.routes_.refuse ? s_.routes_.refuse(status, why, c.request)
                                     : HttpResponse{status, "text/plain", std::string(why), {}};
  answer(c, std::move(r));
}

void HttpServer::Loop::answer(Connection& c, HttpResponse r) {
  release_body(c);
  // The client sends no more, and no other request's head is in: this is the
  // last answer it gets.
  if (c.peer_done) {
    const size_t next = std::min(c.in.size(), c.in.find_first_not_of("\r\n"));
    if (head_end(std::string_view(c.in).substr(next)) == std::string_view::npos) c.close_after = true;
  }
  if (c.pending) {
    std::lock_guard lock(s_.core_->mutex);
    c.pending->finished = true;
    c.pending->answer.reset();
  }
  c.pending.reset();
  for (const auto& [name, value] : r.headers)
    if (same_name(name, "Connection") && lists_token(value, "close")) c.close_after = true;
  if (stopping_) c.close_after = true;
  size_t body_size = 0;
  if (r.body_parts.empty()) {
    body_size = r.body.size();
  } else {
    for (auto p : r.body_parts) body_size += p.size();
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason(r.status)) + "\r\n";
  head += date_header();
  if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [name, value] : r.headers) {
    if (same_name(name, "Connection") || same_name(name, "Content-Length") || same_name(name, "Transfer-Encoding"))
      continue;
    head += name + ": " + value + "\r\n";
  }
  if (has_body(r.status)) head += "Content-Length: " + std::to_string(body_size) + "\r\n";
  if (c.close_after) head += "Connection: close\r\n";
  head += "\r\n";
  c.out_head = std::move(head);
  c.out.clear();
  c.out.push_back(c.out_head);
  c.keeps.reset();
  c.out_body.clear();
  if (!c.head_only && has_body(r.status)) {
    if (r.body_parts.empty()) {
      c.out_body = std::move(r.body);
      c.out.push_back(c.out_body);
    } else {
      for (auto p : r.body_parts) c.out.push_back(p);
      c.keeps = std::move(r.keeps);
    }
  }
  c.send_failed = std::move(r.send_failed);
  c.out_index = c.out_offset = 0;
  c.phase = Phase::Writing;
  c.active = Clock::now();
  flush(c);
}

void HttpServer::Loop::start_stream(Connection& c) {
  c.phase = Phase::Stream;
  c.chunked_out = !c.http10;  // HTTP/1.0 knows no chunks: its stream ends with the connection
  std::string head = "HTTP/1.1 200 OK\r\n" + date_header() + "Content-Type: text/event-stream\r\nCache-Control: no-store\r\n";
  if (c.chunked_out) head += "Transfer-Encoding: chunked\r\n";
  if (c.close_after) head += "Connection: close\r\n";
  head += "\r\n";
  c.stream_out = std::move(head);
  auto frame = std::string(kConnectedFrame);
  if (c.chunked_out) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", frame.size());
    c.stream_out += size + frame + "\r\n";
  } else {
    c.stream_out += frame;
  }
  flush(c);
}

void HttpServer::Loop::flush(Connection& c) {
  const uint64_t id = c.id;
  if (c.phase == Phase::Stream) {
    while (!c.stream_out.empty()) {
      ssize_t n = ::send(c.fd, c.stream_out.data(), c.stream_out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR) continue;
        return close_now(c);
      }
      c.stream_out.erase(0, static_cast<size_t>(n));
      c.active = Clock::now();
    }
    if (c.stream_out.empty() && c.stream_ending) return close_now(c);
    return watch_for_phase(c);
  }
  while (c.out_index < c.out.size()) {
    iovec parts[16];
    int count = 0;
    for (size_t i = c.out_index; i < c.out.size() && count < 16; ++i) {
      std::string_view v = c.out[i];
      if (i == c.out_index) v.remove_prefix(c.out_offset);
      parts[count++] = iovec{const_cast<char*>(v.data()), v.size()};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return watch_for_phase(c);
      if (errno == EINTR) continue;
      if (c.send_failed) {
        auto told = std::move(c.send_failed);
        c.send_failed = nullptr;
        told(std::strerror(errno));
      }
      return close_now(c);
    }
    c.active = Clock::now();
    size_t left = static_cast<size_t>(n);
    while (c.out_index < c.out.size()) {
      size_t rest = c.out[c.out_index].size() - c.out_offset;
      if (left < rest) {
        c.out_offset += left;
        break;
      }
      left -= rest;
      ++c.out_index;
      c.out_offset = 0;
    }
  }
  if (connections_.count(id) != 0) written(c);
}

// The answer is out: the connection ends, or owes its next request.
void HttpServer::Loop::written(Connection& c) {
  c.send_failed = nullptr;
  c.out.clear();
  c.out_head.clear();
  c.out_body.clear();
  c.keeps.reset();
  if (c.close_after) {
    if (c.peer_done) return close_now(c);  // all it sent is read: nothing can reset the answer
    // Unread bytes at close would reset the connection and could lose the
    // answer: the client gets our end first, and what it still sends is
    // read and dropped until it closes, for a short while.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Closing;
    c.in.clear();
    c.in.shrink_to_fit();
    c.turn = Clock::now();
    watch_for_phase(c);
    return;
  }
  begin_turn(c);
  watch_for_phase(c);
  if (!c.in.empty() || c.peer_done) ready_.push_back(c.id);  // a request sent behind the last one, or the end
}

void HttpServer::Loop::on_event(uint64_t id, uint32_t events) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  if ((events & (EPOLLERR | EPOLLHUP)) != 0 && (events & EPOLLIN) == 0) return close_now(c);
  if ((events & EPOLLOUT) != 0) {
    flush(c);
    if (connections_.count(id) == 0) return;
  }
  if ((events & EPOLLIN) != 0) read_from(c);
}

// Answers and broadcast frames from other threads, and the stop.
void HttpServer::Loop::take_news() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(s_.core_->wake_fd, &count, sizeof count);
  std::vector<std::shared_ptr<Pending>> answered;
  std::vector<std::string> frames;
  bool stop = false;
  {
    std::lock_guard lock(s_.core_->mutex);
    answered.swap(s_.core_->answered);
    frames.swap(s_.core_->frames);
    stop = s_.core_->stop;
  }
  for (auto& p : answered) {
    std::optional<HttpResponse> r;
    {
      std::lock_guard lock(s_.core_->mutex);
      if (p->finished || !p->answer) continue;
      r = std::move(*p->answer);
      p->answer.reset();
      p->finished = true;
    }
    auto it = connections_.find(p->connection);
    if (it == connections_.end() || it->second->pending != p) {
      if (r->send_failed) r->send_failed("the connection is closed");
      continue;
    }
    answer(*it->second, std::move(*r));
  }
  if (!frames.empty()) {
    std::vector<uint64_t> overflowed;
    for (auto& [id, c] : connections_) {
      if (c->phase != Phase::Stream || c->stream_ending) continue;
      for (const auto& frame : frames) {
        if (c->stream_out.size() + frame.size() > limits_.max_stream_backlog) {
          // A client that stopped reading: its stream ends rather than growing.
          overflowed.push_back(id);
          break;
        }
        if (c->chunked_out) {
          char size[24];
          std::snprintf(size, sizeof size, "%zx\r\n", frame.size());
          c->stream_out += size + frame + "\r\n";
        } else {
          c->stream_out += frame;
        }
      }
    }
    for (uint64_t id : overflowed) close_now(*connections_.at(id));
    std::vector<uint64_t> streams;
    for (auto& [id, c] : connections_)
      if (c->phase == Phase::Stream && !c->stream_out.empty()) streams.push_back(id);
    for (uint64_t id : streams)
      if (auto it = connections_.find(id); it != connections_.end()) flush(*it->second);
  }
  if (stop && !stopping_) {
    stopping_ = true;
    drain_until_ = Clock::now() + kDrainTime;
    if (listening_) {
      epoll_event e{};
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listen_fd_, &e);
    }
    listening_ = false;
    std::vector<uint64_t> ids;
    for (auto& [id, c] : connections_) ids.push_back(id);
    for (uint64_t id : ids) {
      auto it = connections_.find(id);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      switch (c.phase) {
        case Phase::Head:
        case Phase::Body:
        case Phase::Closing: close_now(c); break;
        case Phase::Waiting: refuse(c, 503, "the server is stopping"); break;
        case Phase::Writing: c.close_after = true; break;
        case Phase::Stream:
          if (c.chunked_out) c.stream_out += "0\r\n\r\n";
          c.stream_ending = true;
          flush(c);
          break;
      }
    }
  }
}

// When the connection's time is up in its phase, or none while it waits
// without a limit (its handler working, its body waiting for room, a stream
// with nothing to send).
std::optional<Clock::time_point> HttpServer::Loop::due(const Connection& c) const {
  const auto idle = std::chrono::seconds(limits_.idle_timeout_seconds);
  switch (c.phase) {
    case Phase::Head: return std::min(c.turn + limits_.header_deadline, c.active + idle);
    case Phase::Body: {
      if (c.parked) return std::nullopt;
      auto at = c.active + limits_.body_stall;
      if (limits_.body_min_rate > 0) {
        // The time the bytes read so far allow, beyond the first allowance.
        const auto earned = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(c.body_bytes) / static_cast<double>(limits_.body_min_rate)));
        at = std::min(at, c.body_since + (limits_.body_stall + earned - c.body_read_before));
      }
      return at;
    }
    case Phase::Writing: return c.active + idle;
    case Phase::Closing: return c.turn + kLingerTime;
    case Phase::Stream:
      if (c.stream_out.empty()) return std::nullopt;
      return c.active + idle;
    case Phase::Waiting: return std::nullopt;
  }
  return std::nullopt;
}

// Ends what is past its time and keeps idle streams alive.
void HttpServer::Loop::tend(Clock::time_point now) {
  std::vector<uint64_t> ended, cut;
  for (auto& [id, c] : connections_) {
    const auto at = due(*c);
    if (!at || now < *at) continue;
    // A request begun and not in by its time is told so; a connection
    // that owes a request and sent nothing of it just ends.
    const bool begun = c->phase == Phase::Body ||
                       (c->phase == Phase::Head && c->in.find_first_not_of("\r\n") != std::string::npos);
    (begun ? cut : ended).push_back(id);
  }
  for (uint64_t id : ended) close_now(*connections_.at(id));
  for (uint64_t id : cut) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    if (c.phase == Phase::Head) {
      c.request.headers = fields_read(c.in);
      refuse(c, 408, "the request's headers came too slowly");
    } else {
      refuse(c, 408, now >= c.active + limits_.body_stall ? "the request's body stopped coming"
                                                          : "the request's body came too slowly");
    }
  }
  if (trim_at_ != Clock::time_point{} && now >= trim_at_) {
    ::malloc_trim(0);
    trim_at_ = {};
  }
  if (!listening_ && !stopping_ && now >= listen_again_) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kListenId;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s_.listen_fd_, &e) == 0) listening_ = true;
  }
  if (now < keep_alive_at_) return;
  keep_alive_at_ = now + limits_.stream_keep_alive;
  // Also how a client that went away is noticed: a write to it fails.
  std::vector<uint64_t> streams;
  for (auto& [id, c] : connections_) {
    if (c->phase != Phase::Stream || c->stream_ending || !c->stream_out.empty()) continue;
    std::string frame(kKeepAliveFrame);
    if (c->chunked_out) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", frame.size());
      c->stream_out = size + frame + "\r\n";
    } else {
      c->stream_out = frame;
    }
    streams.push_back(id);
  }
  for (uint64_t id : streams)
    if (auto it = connections_.find(id); it != connections_.end()) flush(*it->second);
}

Clock::time_point HttpServer::Loop::next_due() const {
  auto next = keep_alive_at_;
  if (!listening_ && !stopping_) next = std::min(next, listen_again_);
  if (stopping_) next = std::min(next, drain_until_);
  if (trim_at_ != Clock::time_point{}) next = std::min(next, trim_at_);
  for (const auto& [id, c] : connections_)
    if (const auto at = due(*c)) next = std::min(next, *at);
  return next;
}

void HttpServer::Loop::run() {
  keep_alive_at_ = Clock::now() + limits_.stream_keep_alive;
  for (;;) {
    if (stopping_) {
      bool owed = false;
      for (const auto& [id, c] : connections_)
        owed = owed || c->phase == Phase::Writing || (c->phase == Phase::Stream && !c->stream_out.empty());
      if (!owed || Clock::now() >= drain_until_) break;
    }
    const auto wait = next_due() - Clock::now();
    const int timeout =
        std::max<int>(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    epoll_event events[64];
    int n = ::epoll_wait(epoll_, events, 64, timeout);
    if (n < 0 && errno != EINTR) {
      log_line(limits_.log_tag, std::string("server error: ") + std::strerror(errno));
      break;
    }
    bool news = false;
    for (int i = 0; i < n; ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kWakeId) news = true;
      else if (id == kListenId) { if (!stopping_) accept_all(); }
      else on_event(id, events[i].events);
    }
    if (news) take_news();
    while (!ready_.empty()) {
      const uint64_t id = ready_.back();
      ready_.pop_back();
      if (auto it = connections_.find(id); it != connections_.end() && it->second->phase == Phase::Head)
        settle(*it->second);
    }
    tend(Clock::now());
    if (recheck_parked_) admit_parked();
  }
}

HttpServer::HttpServer(Routes routes, HttpLimits limits)
    : routes_(std::move(routes)), limits_(limits), core_(std::make_shared<Core>()) {}

HttpServer::~HttpServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

int HttpServer::bind(int port) { return bind("127.0.0.1", port); }

int HttpServer::bind(std::string_view address, int port) {
  const bool v6 = address.find(':') != std::string_view::npos;
  const std::string shown = v6 ? "[" + std::string(address) + "]" : std::string(address);
  const std::string failure = "cannot listen on " + shown + ":" + std::to_string(port);
  sockaddr_storage storage{};
  socklen_t size = 0;
  const std::string text(address);
  if (v6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, text.c_str(), &a6->sin6_addr) != 1) throw std::runtime_error(failure + ": not an address");
    size = sizeof *a6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, text.c_str(), &a4->sin_addr) != 1) throw std::runtime_error(failure + ": not an address");
    size = sizeof *a4;
  }
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(failure + ": " + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  socklen_t len = size;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error(failure + ": " + std::strerror(err));
  }
  listen_fd_ = fd;
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return port_;
}

void HttpServer::serve() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stop || listen_fd_ < 0) return;
  }
  int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0 || core_->wake_fd < 0) {
    if (epoll_fd >= 0) ::close(epoll_fd);
    log_line(limits_.log_tag, "server error: the server could not be started");
    return;
  }
  make_room_for_descriptors(limits_.max_connections);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = kListenId;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd_, &e);
  e.data.u64 = kWakeId;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, core_->wake_fd, &e);
  {
    Loop loop(*this, epoll_fd);
    // A stop asked for before the loop began is news it reads first.
    core_->wake();
    loop.run();
  }
  ::close(epoll_fd);
  ::close(listen_fd_);
  listen_fd_ = -1;
}

void HttpServer::stop() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stop = true;
  }
  core_->wake();
}

HttpServer::BodyMemory HttpServer::body_memory() const { return {core_->body_held, core_->body_most}; }

void HttpServer::broadcast(const std::string& frame) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stop) return;
    core_->frames.push_back(frame);
  }
  core_->wake();
}

}  // namespace mosk::platform
