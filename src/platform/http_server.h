#pragma once
// An event-driven HTTP/1.1 server on a loopback address (libmicrohttpd, one epoll
// thread). A slow or idle client costs one connection slot and a little
// memory, never a thread, so no client can hold up another. The limits are
// built in: connections at once and per client address, the memory of one
// connection (its request line and headers must fit; more is answered 431),
// an idle timeout, a deadline for the whole of each request, and the size of
// a body. The deadline runs from the connection's opening (or the end of its
// previous request) to the last byte of the request: a client that trickles
// a byte now and then resets the idle timeout but is closed at the deadline
// all the same, so no one holds a slot for longer.
//
// A request is screened as soon as its headers are in; a refusal is answered
// before any body is read. Then the body is read whole: one shorter than its
// Content-Length never reaches the handler (the connection closes when the
// client does, once idle past the timeout or at the deadline, unanswered),
// and one over the limit is answered 413 without it. The handler answers
// exactly once, at once or later from any thread; while it works the
// connection waits suspended, holding no thread. Event streams
// ("text/event-stream") stay open and carry every frame broadcast, with a
// comment frame when idle.
// Kept generic, for the bridge and for later loopback servers alike.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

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
  // (127.0.0.1, [::1] or localhost): a name a rebinding DNS answer cannot give.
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
};

struct HttpLimits {
  unsigned max_connections = 64;
  unsigned max_connections_per_address = 32;  // one client address's share; beyond it a connection is closed at once
  size_t connection_memory = 32 * 1024;  // request line and headers of one connection
  unsigned idle_timeout_seconds = 30;
  std::chrono::milliseconds request_deadline{10000};  // request line, headers and body, from the connection's turn
  size_t max_body = size_t{128} << 20;
  size_t max_stream_backlog = size_t{16} << 20;  // unread frames of one stream; beyond it the stream ends
  std::chrono::milliseconds stream_keep_alive{15000};
};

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

  // The libmicrohttpd callbacks; not for callers.
  struct Pending;
  struct Stream;
  struct RequestState;
  int on_request(MHD_Connection* connection, const char* url, const char* method, const char* upload_data,
                 size_t* upload_size, void** state);
  void on_completed(MHD_Connection* connection, void** state);
  void* on_uri(const char* uri);
  void on_connection(MHD_Connection* connection, bool opened);
  long on_stream_read(Stream* stream, char* buf, size_t max);
  void on_stream_freed(Stream* stream);

 private:
  int open_stream(MHD_Connection* connection);
  void deliver(const std::shared_ptr<Pending>& pending, HttpResponse response);
  // The connection's request is in: it owes nothing until that one is over.
  void received(MHD_Connection* connection);
  // Until the server closes: ends the connections past their deadline and
  // sends idle streams their keep-alive frame.
  void tend();

  Routes routes_;
  HttpLimits limits_;
  int listen_fd_ = -1;
  bool ipv6_ = false;
  int port_ = 0;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_requested_ = false;                       // REQUIRES: mutex_
  bool closing_ = false;                              // REQUIRES: mutex_
  std::set<std::shared_ptr<Pending>> pending_;        // REQUIRES: mutex_
  std::set<std::shared_ptr<Stream>> streams_;         // REQUIRES: mutex_
  // Every open connection: its socket, and while it owes a request, when
  // that request must be in. An entry lives from the library's opening
  // notice to its closing one, which comes before the socket is closed.
  struct Watched {
    int fd = -1;
    std::optional<std::chrono::steady_clock::time_point> due;
  };
  std::map<MHD_Connection*, Watched> connections_;     // REQUIRES: mutex_
};

}  // namespace mosk::platform
