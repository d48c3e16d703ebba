#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "json/value.h"
#include "platform/shell.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::platform {

namespace {

constexpr size_t kMaxMessage = size_t{1} << 20;
constexpr int kClientTimeoutMs = 5000;
constexpr int kAnswerTimeoutMs = 30000;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

constexpr size_t kSocketPathRoom = sizeof(sockaddr_un::sun_path);

// The socket address and its length; none when the name does not fit.
std::optional<socklen_t> fill_address(const SingleInstance::Address& address, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = address.file.native();
  if (s.empty() || s.size() >= kSocketPathRoom) return std::nullopt;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return static_cast<socklen_t>(sizeof addr);
}

// Why `dir` may not hold the socket, or none: it must be a folder itself
// (not a link to one) that this user owns and nobody else may enter or
// write, so no other user can bind the name first or swap the socket.
std::optional<std::string> private_folder_refusal(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return "the folder " + dir.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "the folder " + dir.string() + " is no folder";
  if (st.st_uid != ::geteuid()) return "the folder " + dir.string() + " belongs to another user";
  if ((st.st_mode & 077) != 0) return "the folder " + dir.string() + " is open to other users";
  return std::nullopt;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool write_all(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to the first line feed, within the time limit and size cap.
bool read_line(int fd, std::string& line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[4096];
  for (;;) {
    auto nl = line.find('\n');
    if (nl != std::string::npos) {
      line.resize(nl);
      return true;
    }
    if (line.size() > kMaxMessage) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

std::filesystem::path SingleInstance::private_folder(const std::filesystem::path& temp_dir) {
  return temp_dir / ("mosk-" + std::to_string(::geteuid()));
}

SingleInstance::Address SingleInstance::address_for(const std::filesystem::path& config_dir) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(config_dir, ec);
  if (ec) folder = config_dir;
  folder = folder.lexically_normal();
  create_private_dirs(folder);
  if (auto real = std::filesystem::canonical(folder, ec); !ec) folder = real;
  const std::string name = "mosk-" + sha256_hex(folder.string()).substr(0, 16) + ".sock";

  auto fits = [](const std::filesystem::path& file) { return file.native().size() < kSocketPathRoom; };
  // The runtime folder is the user's own when the session made it so; one
  // that is not (another user's, open to others, a link) is passed over.
  if (auto runtime = user_runtime_dir(); runtime && fits(*runtime / name) && !private_folder_refusal(*runtime))
    return {*runtime / name, {}};
  // Otherwise a folder of this user's own in the temporary folder, made
  // private here and checked: its name is known to everyone, so one that
  // another user made first is refused, not used.
  std::filesystem::path base = system_temp_dir();
  if (!fits(private_folder(base) / name)) base = "/tmp";
  const std::filesystem::path dir = private_folder(base);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return {{}, "cannot make the folder " + dir.string() + ": " + std::strerror(errno)};
  if (auto refusal = private_folder_refusal(dir)) return {{}, *refusal};
  return {dir / name, {}};
}

// Connects to a running instance and hands `message` over; with none, only
// finds out whether one runs.
SingleInstance::Connect SingleInstance::forward(const std::string* message) {
  sockaddr_un addr;
  if (address_.file.empty()) {
    failure_ = address_.refusal;
    return Connect::Failed;
  }
  auto length = fill_address(address_, addr);
  if (!length) {
    failure_ = "socket path too long: " + address_.text();
    return Connect::Failed;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) {
    failure_ = std::string("socket: ") + std::strerror(errno);
    return Connect::Failed;
  }
  if (::connect(fd.fd, reinterpret_cast<sockaddr*>(&addr), *length) != 0) {
    int err = errno;
    if (err == ENOENT) return Connect::NoneRunning;
    if (err == ECONNREFUSED) {
      // A file left behind by an instance that died.
      ::unlink(address_.file.c_str());
      return Connect::NoneRunning;
    }
    failure_ = "connect " + address_.text() + ": " + std::strerror(err);
    return Connect::Failed;
  }
  if (!same_user(fd.fd)) {
    failure_ = "the socket " + address_.text() + " belongs to another user";
    return Connect::Failed;
  }
  if (message == nullptr) return Connect::Done;
  if (!write_all(fd.fd, *message + "\n")) {
    failure_ = "could not hand the arguments to the running instance";
    return Connect::Failed;
  }
  std::string answer;
  if (!read_line(fd.fd, answer, kAnswerTimeoutMs) || answer != "ok")
    log_line("single-instance", "the running instance did not confirm the hand-over");
  return Connect::Done;
}

SingleInstance::Outcome SingleInstance::claim(const std::vector<std::string>& args, const std::string& cwd) {
  Json msg = {{"args", args}, {"cwd", cwd}};
  std::string message = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
  return claim_with(&message);
}

SingleInstance::Outcome SingleInstance::claim_without_handover() { return claim_with(nullptr); }

SingleInstance::Outcome SingleInstance::claim_with(const std::string* message) {
  const std::filesystem::path& file = address_.file;
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (forward(message)) {
      case Connect::Done: return message != nullptr ? Outcome::Forwarded : Outcome::Held;
      case Connect::Failed: return Outcome::Unavailable;
      case Connect::NoneRunning: break;
    }
    sockaddr_un addr;
    const socklen_t length = *fill_address(address_, addr);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) {
      failure_ = std::string("socket: ") + std::strerror(errno);
      return Outcome::Unavailable;
    }
    if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
      if (errno == EADDRINUSE) continue;  // another instance bound it just now
      failure_ = "bind " + address_.text() + ": " + std::strerror(errno);
      return Outcome::Unavailable;
    }
    {
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0) bound_inode_ = st.st_ino;
      ::chmod(file.c_str(), 0600);
    }
    if (::listen(fd.fd, 8) != 0) {
      failure_ = std::string("listen: ") + std::strerror(errno);
      ::unlink(file.c_str());
      return Outcome::Unavailable;
    }
    listen_fd_ = fd.release();
    return Outcome::Primary;
  }
  failure_ = "the socket " + address_.text() + " is in use but does not answer";
  return Outcome::Unavailable;
}

void SingleInstance::serve(Handler handler) {
  if (listen_fd_ < 0 || thread_.joinable()) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    log_line("single-instance", std::string("cannot serve second launches: ") + std::strerror(errno));
    return;
  }
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve_loop(); });
}

void SingleInstance::serve_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents != 0) return;
    if (!(p[0].revents & POLLIN)) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Fd guard(client);
    try {
      serve_client(client);
    } catch (const std::exception& e) {
      log_line("single-instance", std::string("second launch not handled: ") + e.what());
    }
  }
}

void SingleInstance::serve_client(int fd) {
  if (!same_user(fd)) return;
  std::string line;
  if (!read_line(fd, line, kClientTimeoutMs)) return;
  Json msg = Json::parse(line, nullptr, false);
  if (!msg.is_object() || !msg.contains("args") || !msg["args"].is_array()) return;
  std::vector<std::string> args;
  for (const auto& a : msg["args"]) {
    if (!a.is_string()) return;
    args.push_back(a.get<std::string>());
  }
  std::string cwd = msg.contains("cwd") && msg["cwd"].is_string() ? msg["cwd"].get<std::string>() : "";
  handler_(args, cwd);
  write_all(fd, "ok\n");
}

SingleInstance::~SingleInstance() { stop(); }

void SingleInstance::stop() {
  if (thread_.joinable()) {
    char b = 0;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
  }
  for (int& f : wake_) {
    if (f >= 0) ::close(f);
    f = -1;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    const std::filesystem::path& file = address_.file;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_ino == bound_inode_) ::unlink(file.c_str());
  }
}

}  // namespace mosk::platform
