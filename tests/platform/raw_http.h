#pragma once
// HTTP written byte by byte over a loopback socket, for what a well-behaved
// client library never sends: slow or endless headers, short bodies.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mosk::testing {

// An open connection to 127.0.0.1:port (or [::1]:port), closed with the
// object. `source` binds the IPv4 end to another loopback address
// ("127.0.0.2"), a client of another address.
class RawConnection {
 public:
  explicit RawConnection(int port, bool ipv6 = false, const char* source = nullptr) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr && !ipv6) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) close();
    }
    int rc = -1;
    if (ipv6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_port = htons(static_cast<uint16_t>(port));
      addr.sin6_addr = in6addr_loopback;
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd_ >= 0) rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0) close();
  }
  ~RawConnection() { close(); }
  RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RawConnection(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends every byte; false once the server has closed or reset.
  bool send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return fd_ >= 0;
  }
  // No more bytes from this side; the server reads end of input.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // `bytes` and the end of this side in one segment, as `nc -N` may send a
  // short request: the segment is held back until the end rides on it.
  bool send_then_finish(std::string_view bytes) {
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    const bool sent = send(bytes);
    finish_sending();
    return sent;
  }
  // As many of `bytes` as the connection takes now, without waiting.
  size_t send_some(std::string_view bytes) {
    if (fd_ < 0 || bytes.empty()) return 0;
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Drops the connection with a reset, as a client that gives up does.
  void reset() {
    linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close();
  }
  // Whatever arrives until `done` says enough, the server closes, or the
  // time is up.
  template <class Done>
  std::string receive(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0 && !done(got)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // One whole response: its head and a body of its Content-Length.
  std::string receive_response(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return receive([](const std::string& got) { return complete_response(got); }, timeout);
  }
  std::string receive_until_closed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return receive([](const std::string&) { return false; }, timeout);
  }
  // Whether the server closes the connection within the time (whatever it
  // sent before).
  bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

  static bool complete_response(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t length = got.find("Content-Length: ");
    if (length == std::string::npos || length > end) return false;
    return got.size() >= end + 4 + std::stoul(got.substr(length + 16));
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The status code of a response text, or 0.
inline int status_of(const std::string& response) {
  if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

// The body of a complete response text.
inline std::string body_of(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// The whole responses at the start of `got`, one after another, each with
// a body of its Content-Length (none without one).
inline std::vector<std::string> responses_in(std::string_view got) {
  std::vector<std::string> out;
  for (;;) {
    const size_t end = got.find("\r\n\r\n");
    if (end == std::string_view::npos) break;
    size_t body = 0;
    const size_t length = got.find("Content-Length: ");
    if (length != std::string_view::npos && length < end) body = std::stoul(std::string(got.substr(length + 16, 20)));
    if (got.size() < end + 4 + body) break;
    out.emplace_back(got.substr(0, end + 4 + body));
    got.remove_prefix(end + 4 + body);
  }
  return out;
}

// What a process of another user met: `ran` false when the test cannot be
// another user (it does not run as root).
struct ForeignVisit {
  bool ran = false;
  long received = 0;     // bytes the server sent on the request's connection
  bool closed = false;   // the server closed that connection
  int idle_closed = 0;   // of the idle connections, those the server closed
};

// From a child process running as the user "nobody" (uid 65534): opens
// `idle` connections that send nothing, then one that sends `request`, and
// reports what the server did with them (each waited for five seconds at
// most).
inline ForeignVisit visit_as_another_user(int port, bool ipv6, std::string_view request, int idle = 0) {
  ForeignVisit visit;
  if (::geteuid() != 0) return visit;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return visit;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here: the child of a threaded program.
    ::close(report[0]);
    long out[4] = {0, 0, 0, 0};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    auto open = [&] {
      int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
      sockaddr_in a4{};
      sockaddr_in6 a6{};
      a4.sin_family = AF_INET;
      a4.sin_port = htons(static_cast<uint16_t>(port));
      a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a6.sin6_family = AF_INET6;
      a6.sin6_port = htons(static_cast<uint16_t>(port));
      a6.sin6_addr = in6addr_loopback;
      int rc = ipv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                    : ::connect(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4);
      return rc == 0 ? fd : -1;
    };
    // Whether the server ends the connection within five seconds; what it
    // sent is counted.
    auto ended = [&](int fd, long* received) {
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
        if (received != nullptr) *received += n;
      }
    };
    int held[64];
    const int count = idle < 64 ? idle : 64;
    for (int i = 0; i < count; ++i) held[i] = open();
    int fd = open();
    if (fd >= 0) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      out[2] = ended(fd, &out[1]) ? 1 : 0;
    }
    for (int i = 0; i < count; ++i) out[3] += held[i] >= 0 && ended(held[i], nullptr) ? 1 : 0;
    out[0] = 1;
    [[maybe_unused]] ssize_t written = ::write(report[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(report[1]);
  long in[4] = {0, 0, 0, 0};
  ssize_t n = child > 0 ? ::read(report[0], in, sizeof in) : 0;
  ::close(report[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (n == static_cast<ssize_t>(sizeof in) && in[0] == 1) {
    visit.ran = true;
    visit.received = in[1];
    visit.closed = in[2] == 1;
    visit.idle_closed = static_cast<int>(in[3]);
  }
  return visit;
}

// How many closed sockets that were connected to 127.0.0.1:port wait out
// their time, held by no process (FIN_WAIT2 or TIME_WAIT, no inode): the
// kernel lists one so once the server's end has acknowledged its end.
inline int closed_peers_waiting(int port) {
  char remote[16];
  std::snprintf(remote, sizeof remote, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    count += peer.ends_with(remote) && (state == "05" || state == "06") && inode == "0";
  }
  return count;
}

// From a child process running as the user "nobody": connects, sends
// `request` and closes its socket at once, before the server has taken the
// connection (the server must not be serving yet); returns once the closed
// socket waits out its time. False when the test cannot be another user.
inline bool send_and_close_as_another_user(int port, std::string_view request) {
  if (::geteuid() != 0) return false;
  const int waiting = closed_peers_waiting(port);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here: the child of a threaded program.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<uint16_t>(port));
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) != 0) ::_exit(3);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) ::_exit(4);
    ::close(fd);
    ::_exit(0);
  }
  int status = -1;
  if (child > 0) ::waitpid(child, &status, 0);
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  for (int i = 0; i < 200 && closed_peers_waiting(port) == waiting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

}  // namespace mosk::testing
