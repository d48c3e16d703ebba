#include "platform/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "util/log.h"

namespace mosk::platform {

// One call to the handler and its answer. The connection waits suspended
// until the answer is there; `finished` once the request is over (answered
// and sent, or the client went away), after which nothing resumes it.
struct HttpServer::Pending {
  MHD_Connection* connection;
  std::optional<HttpResponse> answer;  // REQUIRES: server mutex_
  bool suspended = false;              // REQUIRES: server mutex_
  bool finished = false;               // REQUIRES: server mutex_
};

// An open event stream: the bytes not yet sent.
struct HttpServer::Stream {
  HttpServer* server;
  MHD_Connection* connection;
  std::string unsent;      // REQUIRES: server mutex_
  bool suspended = false;  // REQUIRES: server mutex_
  bool overflow = false;   // REQUIRES: server mutex_
};

// What the server keeps of one request between the callbacks.
struct HttpServer::RequestState {
  HttpRequest request;
  bool started = false;  // the headers were seen by on_request
  bool too_large = false;
  std::shared_ptr<Pending> pending;
};

namespace {

constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::string_view kConnectedFrame = ": connected\n\n";
constexpr std::string_view kKeepAliveFrame = ": keep-alive\n\n";

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  list->emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
  return MHD_YES;
}

void release_parts(void* held) { delete static_cast<std::shared_ptr<const void>*>(held); }

MHD_Response* response_of(const HttpResponse& r) {
  if (r.body_parts.empty())
    return MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  std::vector<MHD_IoVec> parts;
  for (std::string_view p : r.body_parts) parts.push_back({p.data(), p.size()});
  // The response holds what the parts lie in until it is destroyed.
  auto* held = new std::shared_ptr<const void>(r.keeps);
  MHD_Response* response =
      MHD_create_response_from_iovec(parts.data(), static_cast<unsigned>(parts.size()), &release_parts, held);
  if (response == nullptr) release_parts(held);
  return response;
}

MHD_Result queue(MHD_Connection* connection, const HttpResponse& r) {
  MHD_Response* response = response_of(r);
  if (response == nullptr) return MHD_NO;
  if (!r.content_type.empty()) MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return queued;
}

HttpResponse unavailable() { return HttpResponse{503, "text/plain", "the server is stopping", {}}; }

std::optional<size_t> declared_length(const HttpRequest& request) {
  auto text = request.header("Content-Length");
  if (!text || text->empty() || text->size() > 19 || text->find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return static_cast<size_t>(std::stoull(std::string(*text)));
}

void log_from_library(void*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  log_line("http", line);
}

MHD_Result request_callback(void* cls, MHD_Connection* connection, const char* url, const char* method,
                            const char*, const char* upload_data, size_t* upload_size, void** state) {
  return static_cast<HttpServer*>(cls)->on_request(connection, url, method, upload_data, upload_size, state) != 0
             ? MHD_YES
             : MHD_NO;
}

void* uri_callback(void* cls, const char* uri, MHD_Connection*) {
  return static_cast<HttpServer*>(cls)->on_uri(uri);
}

void completed_callback(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
  static_cast<HttpServer*>(cls)->on_completed(connection, state);
}

void connection_callback(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  static_cast<HttpServer*>(cls)->on_connection(connection, code == MHD_CONNECTION_NOTIFY_STARTED);
}

ssize_t stream_read_callback(void* cls, uint64_t, char* buf, size_t max) {
  auto* stream = static_cast<HttpServer::Stream*>(cls);
  return stream->server->on_stream_read(stream, buf, max);
}

void stream_free_callback(void* cls) {
  auto* stream = static_cast<HttpServer::Stream*>(cls);
  stream->server->on_stream_freed(stream);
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
  return host == "127.0.0.1" + suffix || host == "[::1]" + suffix || host == "localhost" + suffix;
}

std::optional<std::string_view> HttpRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

HttpServer::HttpServer(Routes routes, HttpLimits limits) : routes_(std::move(routes)), limits_(limits) {}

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
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(failure + ": " + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  socklen_t len = size;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error(failure + ": " + std::strerror(err));
  }
  listen_fd_ = fd;
  ipv6_ = v6;
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return port_;
}

void HttpServer::serve() {
  {
    std::lock_guard lock(mutex_);
    if (stop_requested_ || listen_fd_ < 0) return;
  }
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
          (ipv6_ ? MHD_USE_IPv6 : 0),
      0, nullptr, nullptr, &request_callback, this, MHD_OPTION_EXTERNAL_LOGGER, &log_from_library, nullptr,
      MHD_OPTION_URI_LOG_CALLBACK, &uri_callback, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd_, MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.max_connections_per_address, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits_.connection_memory, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_timeout_seconds,
      MHD_OPTION_NOTIFY_COMPLETED, &completed_callback, this, MHD_OPTION_NOTIFY_CONNECTION, &connection_callback, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    log_line("http", "the server could not be started");
    return;
  }
  listen_fd_ = -1;  // the server's now; it closes it
  std::thread tender([this] { tend(); });

  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stop_requested_; });
  // Answers already given still reach their clients.
  changed_.wait_for(lock, kDrainTime, [this] {
    for (const auto& p : pending_)
      if (p->answer) return false;
    return true;
  });
  closing_ = true;
  // Nothing may stay suspended when the server stops.
  for (const auto& p : pending_) {
    if (p->suspended) MHD_resume_connection(p->connection);
    p->suspended = false;
  }
  for (const auto& s : streams_) {
    if (s->suspended) MHD_resume_connection(s->connection);
    s->suspended = false;
  }
  lock.unlock();
  changed_.notify_all();
  tender.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  changed_.notify_all();
}

void HttpServer::broadcast(const std::string& frame) {
  std::lock_guard lock(mutex_);
  if (closing_) return;
  for (const auto& s : streams_) {
    if (s->overflow) continue;
    if (s->unsent.size() + frame.size() > limits_.max_stream_backlog) {
      // A client that stopped reading: its stream ends rather than growing.
      s->overflow = true;
      s->unsent.clear();
      s->unsent.shrink_to_fit();
    } else {
      s->unsent += frame;
    }
    if (s->suspended) {
      s->suspended = false;
      MHD_resume_connection(s->connection);
    }
  }
}

void HttpServer::tend() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto keep_alive_at = Clock::now() + limits_.stream_keep_alive;
  while (!closing_) {
    auto wake = keep_alive_at;
    for (const auto& [connection, watched] : connections_)
      if (watched.due && *watched.due < wake) wake = *watched.due;
    changed_.wait_until(lock, wake);
    if (closing_) break;
    const auto now = Clock::now();
    for (auto& [connection, watched] : connections_) {
      if (!watched.due || *watched.due > now) continue;
      // The socket is still this connection's: the library reports the
      // closing (and waits for the lock) before it closes the socket. Its
      // loop then reads the end and closes the connection itself.
      ::shutdown(watched.fd, SHUT_RDWR);
      watched.due.reset();
    }
    if (now < keep_alive_at) continue;
    keep_alive_at = now + limits_.stream_keep_alive;
    // Also how a client that went away is noticed: a suspended connection
    // is not watched, a write to it fails.
    for (const auto& s : streams_) {
      if (!s->unsent.empty() || s->overflow) continue;
      s->unsent = kKeepAliveFrame;
      if (s->suspended) {
        s->suspended = false;
        MHD_resume_connection(s->connection);
      }
    }
  }
}

void HttpServer::on_connection(MHD_Connection* connection, bool opened) {
  {
    std::lock_guard lock(mutex_);
    if (!opened) {
      connections_.erase(connection);
      return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    connections_[connection] = Watched{info->connect_fd, std::chrono::steady_clock::now() + limits_.request_deadline};
  }
  changed_.notify_all();  // the tender may sleep past this one's deadline
}

void HttpServer::received(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  if (auto it = connections_.find(connection); it != connections_.end()) it->second.due.reset();
}

int HttpServer::on_request(MHD_Connection* connection, const char* url, const char* method, const char* upload_data,
                           size_t* upload_size, void** state_slot) {
  auto* state = static_cast<RequestState*>(*state_slot);
  if (state == nullptr) {
    state = new RequestState;  // not seen by on_uri: the target is the path
    state->request.target = url != nullptr ? url : "";
    *state_slot = state;
  }
  if (!state->started) {
    // The headers are in; no body has been read.
    state->started = true;
    HttpRequest& request = state->request;
    request.method = method != nullptr ? method : "";
    request.path = url != nullptr ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect, &request.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect, &request.query);
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) return queue(connection, unavailable());
    }
    if (routes_.screen) {
      if (auto refusal = routes_.screen(request)) return queue(connection, *refusal);
    }
    if (routes_.is_event_stream && routes_.is_event_stream(request)) {
      received(connection);
      return open_stream(connection);
    }
    if (auto length = declared_length(request); length && *length > limits_.max_body)
      return queue(connection, routes_.too_large(request));
    return MHD_YES;
  }

  if (*upload_size > 0) {
    if (!state->too_large) {
      if (state->request.body.size() + *upload_size > limits_.max_body) {
        // The rest is read and dropped; the answer comes at its end.
        state->too_large = true;
        std::string().swap(state->request.body);
      } else {
        state->request.body.append(upload_data, *upload_size);
      }
    }
    *upload_size = 0;
    return MHD_YES;
  }

  // The whole request is in.
  received(connection);
  if (state->too_large) return queue(connection, routes_.too_large(state->request));
  if (!state->pending) {
    state->pending = std::make_shared<Pending>(Pending{connection, std::nullopt, false, false});
    {
      std::lock_guard lock(mutex_);
      pending_.insert(state->pending);
    }
    Respond respond = [this, pending = state->pending](HttpResponse response) { deliver(pending, std::move(response)); };
    try {
      routes_.handle(std::move(state->request), respond);
    } catch (const std::exception& e) {
      respond(HttpResponse{500, "text/plain", e.what(), {}});
    }
  }
  std::unique_lock lock(mutex_);
  Pending& pending = *state->pending;
  if (pending.answer) {
    HttpResponse answer = std::move(*pending.answer);
    lock.unlock();
    return queue(connection, answer);
  }
  if (closing_) {
    lock.unlock();
    return queue(connection, unavailable());
  }
  pending.suspended = true;
  MHD_suspend_connection(connection);
  return MHD_YES;
}

void HttpServer::deliver(const std::shared_ptr<Pending>& pending, HttpResponse response) {
  std::lock_guard lock(mutex_);
  if (pending->finished || pending->answer) return;
  pending->answer = std::move(response);
  if (pending->suspended) {
    pending->suspended = false;
    MHD_resume_connection(pending->connection);
  }
}

// The first sight of a request: its target before any decoding. The state
// made here is the request's from now on; on_completed frees it.
void* HttpServer::on_uri(const char* uri) {
  auto* state = new RequestState;
  state->request.target = uri != nullptr ? uri : "";
  return state;
}

void HttpServer::on_completed(MHD_Connection* connection, void** state_slot) {
  auto* state = static_cast<RequestState*>(*state_slot);
  *state_slot = nullptr;
  {
    std::lock_guard lock(mutex_);
    // A connection kept open owes its next request within the deadline.
    if (auto it = connections_.find(connection); it != connections_.end())
      it->second.due = std::chrono::steady_clock::now() + limits_.request_deadline;
    if (state != nullptr && state->pending) {
      state->pending->finished = true;
      state->pending->answer.reset();
      pending_.erase(state->pending);
    }
  }
  changed_.notify_all();
  delete state;
}

int HttpServer::open_stream(MHD_Connection* connection) {
  auto stream = std::make_shared<Stream>(Stream{this, connection, std::string(kConnectedFrame), false, false});
  {
    std::lock_guard lock(mutex_);
    streams_.insert(stream);
  }
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &stream_read_callback, stream.get(), &stream_free_callback);
  if (response == nullptr) {
    on_stream_freed(stream.get());
    return MHD_NO;
  }
  MHD_add_response_header(response, "Content-Type", "text/event-stream");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_Result queued = MHD_queue_response(connection, 200, response);
  MHD_destroy_response(response);  // the connection holds it; freed with the connection
  return queued;
}

long HttpServer::on_stream_read(Stream* stream, char* buf, size_t max) {
  std::lock_guard lock(mutex_);
  if (closing_) return MHD_CONTENT_READER_END_OF_STREAM;
  if (stream->overflow) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (stream->unsent.empty()) {
    // Nothing to send: the connection rests until a frame arrives.
    stream->suspended = true;
    MHD_suspend_connection(stream->connection);
    return 0;
  }
  size_t n = std::min(max, stream->unsent.size());
  std::memcpy(buf, stream->unsent.data(), n);
  stream->unsent.erase(0, n);
  return static_cast<long>(n);
}

void HttpServer::on_stream_freed(Stream* stream) {
  std::lock_guard lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if (it->get() == stream) {
      streams_.erase(it);
      return;
    }
  }
}

}  // namespace mosk::platform
