#pragma once
// An event-driven HTTP/1.1 server on a loopback address: one thread, epoll.
// A slow or idle client costs one connection slot and a little memory,
// never a thread, so no client can hold up another.
//
// Who may connect: only processes of the user the program runs as. The
// owner of a peer's socket is looked up when the connection is accepted,
// and a connection of another user, or of an owner that cannot be found, is
// closed before any byte is read. A peer socket that its process already
// closed has no known owner (the kernel lists such a socket as root's).
//
// The limits are built in: connection slots, the memory of one request's
// line and headers (more is answered 431), an idle timeout, a deadline for
// the request line and headers, how long a body may go without a byte and
// the least rate it must come at, and the size of a body. The headers'
// deadline runs from the connection's turn (its opening, or the end of its
// previous request): a client that trickles a byte now and then resets the
// idle timeout but is cut at the deadline all the same. A body has no
// deadline as a whole, so a large one that keeps coming is read to its end:
// it is cut when no byte of it comes for a while, or when it comes slower
// than the least rate over the time it is read (after a first allowance as
// long as that while), so a byte now and then does not keep it going. The
// time a body waits for room (below) counts for neither. A request that has
// begun and is cut so is answered 408 before its connection closes; a
// connection that sent nothing of a request is closed without a word.
// When every slot is taken, the connection that has waited
// longest without a complete request gives way to the new one; a slot whose
// request is in (its handler working, or an event stream) is never taken.
//
// A request is screened as soon as its headers are in; a refusal is
// answered at once, before any body is read, and the connection is closed.
// Then the body is read whole: one shorter than its Content-Length never
// reaches the handler (the connection closes when the client does, unanswered,
// or is answered 408 once the body stops coming), and one over its limit is
// answered 413 without it. What the bodies being read hold is bounded in all,
// across connections: a body of a known length takes its room whole before
// it is read, one in chunks chunk by chunk, and a body that finds no room
// waits unread (its client held back by its socket, "100 Continue" not yet
// sent) until others are in or gone, in the order they came. Memory of large
// bodies goes back to the system a moment after they go.
// A client may end its sending (half-close) after its requests: those it
// sent whole are answered in turn, then the connection ends.
// A request the server cannot take (malformed, framing that HTTP/1.1
// refuses such as two Host lines, none in HTTP/1.1, or chunked applied
// twice, its line or headers too large, an HTTP version other than 1.0 and
// 1.1, a bad chunked body, the server stopping) is answered by the routes'
// `refuse`, so such answers carry whatever headers the routes add to every
// answer; the request handed to it has the well-formed header lines already
// read, also when it was refused before they could all be taken apart. The
// handler answers exactly once, at once or later from any thread; while it
// works the connection waits, holding no thread. Event streams
// ("text/event-stream") stay open and carry every frame broadcast, with a
// comment frame when idle.
// Kept generic, for the bridge and for later loopback servers alike.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mosk::platform {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::string target;  // the request target as sent: path and query, undecoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> query;
  std::string body;

  // The first header of this name (compared without case), or none.
  std::optional<std::string_view> header(std::string_view name) const;
  // The first query argument of this name, or none.
  std::optional<std::string_view> query_value(std::string_view name) const;
  // Whether the Host header names this machine's loopback on `port`
  // (127.0.0.1, [::1] or localhost in any letter case, then ":" and the
  // port): a name a rebinding DNS answer cannot give.
  bool addressed_to_loopback(int port) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body sent from where it lies, never copied: these parts in order, in
  // place of `body` when there are any. They stay valid while `keeps` lives;
  // the server lets go of `keeps` once the response is sent or dropped.
  std::vector<std::string_view> body_parts{};
  std::shared_ptr<const void> keeps{};
  // Told, with why, when this answer cannot be sent: a write fails or the
  // client is gone before it is out. Called once at most, on any thread.
  std::function<void(std::string_view why)> send_failed{};
};

struct HttpLimits {
  unsigned max_connections = 512;  // slots: a socket and its buffers each, no thread
  size_t connection_memory = 32 * 1024;  // request line and headers of one request
  unsigned idle_timeout_seconds = 30;
  std::chrono::milliseconds header_deadline{3000};  // request line and headers, from the connection's turn
  // A body being read that gets no byte for this long is cut (408).
  std::chrono::milliseconds body_stall{10000};
  // The least rate of a body, in bytes a second over the time it is read,
  // beyond a first allowance of `body_stall`: slower, it is cut (408). A
  // loopback client sends far faster; one that trickles a byte every few
  // seconds is cut a little after `body_stall`. 0: no least rate.
  size_t body_min_rate = 64 * 1024;
  size_t max_body = size_t{128} << 20;
  // What the bodies being read may hold in all, across connections; a body
  // that finds no room waits unread until another is in or gone.
  size_t bodies_memory = size_t{256} << 20;
  size_t max_stream_backlog = size_t{16} << 20;  // unread frames of one stream; beyond it the stream ends
  std::chrono::milliseconds stream_keep_alive{15000};
  // False: every answer says "Connection: close" and ends its connection,
  // so each request comes on a connection of its own.
  bool keep_alive = true;
  // The tag of the server's own log lines ("[http] server error: ...").
  std::string log_tag = "http";
};

// The user owning the socket at the far end of the connected loopback socket
// `fd`, or none when it cannot be found: not a loopback peer, gone, or
// closed by its process (a socket no process holds is listed without an
// inode, and as root's whoever had it). On one machine both ends are in the
// kernel's tables: it is looked up through the kernel's socket diagnostics,
// else in /proc/net/tcp or /proc/net/tcp6.
std::optional<uid_t> loopback_peer_owner(int fd);

class HttpServer {
 public:
  // Answers one request, exactly once, from any thread.
  using Respond = std::function<void(HttpResponse)>;
  struct Routes {
    // Headers in, no body read yet: a response refuses the request.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> screen;
    // A screened request that opens an event stream.
    std::function<bool(const HttpRequest&)> is_event_stream;
    // Every other screened request, with its whole body.
    std::function<void(HttpRequest, Respond)> handle;
    // The answer to a body over the limit, from the request's headers.
    std::function<HttpResponse(const HttpRequest&)> too_large;
    // The answer to a request the server turns down itself: the status, a
    // short text of why, and the request as far as it was read (its method
    // may be missing, its headers be those of the lines read whole). None:
    // that text as text/plain.
    std::function<HttpResponse(int status, std::string_view why, const HttpRequest& request)> refuse{};
  };

  explicit HttpServer(Routes routes, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port) and returns the port.
  // Connections wait in the backlog until serve(). Throws
  // std::runtime_error when the port cannot be bound.
  int bind(int port);
  // The same on a numeric IPv4 or IPv6 address ("127.0.0.1", "::1"); an
  // IPv6 socket takes IPv6 only. The error text names the address.
  int bind(std::string_view address, int port);
  // Serves until stop(); answers already given are sent (for up to two
  // seconds), then every connection is closed.
  void serve();
  // Ends serve() and every event stream. Safe from any thread, also from a
  // handler; returns at once.
  void stop();

  // Sends a frame (complete, e.g. "event: x\ndata: {}\n\n") to every open
  // event stream. Safe from any thread.
  void broadcast(const std::string& frame);

  int port() const { return port_; }

  // What the bodies being read (not yet handed to the handler) hold now, and
  // the most they held at once since serving began, in bytes.
  struct BodyMemory {
    size_t held = 0;
    size_t most = 0;
  };
  BodyMemory body_memory() const;

 private:
  struct Core;
  struct Pending;
  struct Connection;
  class Loop;

  Routes routes_;
  HttpLimits limits_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::shared_ptr<Core> core_;  // what answers and broadcasts from other threads reach
};

}  // namespace mosk::platform
