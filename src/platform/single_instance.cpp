#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

// The configuration folder as one absolute path without links, made (0700)
// when it is missing.
std::filesystem::path real_folder(const std::filesystem::path& config_dir) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(config_dir, ec);
  if (ec) folder = config_dir;
  folder = folder.lexically_normal();
  create_private_dirs(folder);
  if (auto real = std::filesystem::canonical(folder, ec); !ec) folder = real;
  return folder;
}

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// ~/.cache; none without a home.
std::optional<std::filesystem::path> user_cache_dir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::filesystem::path(cache);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

// Whether an instance listens at `address`: a socket there takes a
// connection.
bool answers(const SingleInstance::Address& address) {
  sockaddr_un addr;
  const auto length = fill_address(address, addr);
  struct stat st {};
  if (!length || ::lstat(address.file.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.fd >= 0 && ::connect(fd.fd, reinterpret_cast<sockaddr*>(&addr), *length) == 0;
}

// How long a launch that finds the folder held waits for the holder's
// socket: the holder takes the lock a moment before it listens.
constexpr auto kHandOverWait = std::chrono::seconds(2);

}  // namespace

SingleInstance::Address SingleInstance::address_for(const std::filesystem::path& config_dir) {
  const std::filesystem::path folder = real_folder(config_dir);
  const std::string name = "mosk-" + sha256_hex(folder.string()).substr(0, 16) + ".sock";

  std::string refusals;
  auto usable = [&](const std::filesystem::path& dir) {
    std::optional<std::string> refusal = private_folder_refusal(dir);
    if (!refusal && (dir / name).native().size() >= kSocketPathRoom)
      refusal = "the folder " + dir.string() + " is too long a path for a socket";
    if (refusal) refusals += (refusals.empty() ? "" : "; ") + *refusal;
    return !refusal;
  };
  // The runtime folder is the user's own when the session made it so; one
  // that is not (another user's, open to others, a link) is passed over.
  if (auto runtime = user_runtime_dir(); runtime && usable(*runtime)) return {*runtime / name, {}};
  if (usable(folder)) return {folder / name, {}};
  if (auto cache = user_cache_dir()) {
    const std::filesystem::path dir = *cache / "mosk";
    create_private_dirs(dir);
    if (usable(dir)) return {dir / name, {}};
  }
  return {{}, "no folder of this user's alone can hold its socket (" + refusals + ")"};
}

SingleInstance::SingleInstance(const std::filesystem::path& config_dir)
    : SingleInstance(config_dir, address_for(config_dir)) {}

SingleInstance::SingleInstance(const std::filesystem::path& config_dir, Address address, LockCall lock)
    : folder_(real_folder(config_dir)),
      lock_file_(folder_ / kLockName),
      address_(std::move(address)),
      lock_(lock ? std::move(lock) : LockCall(::flock)) {}

// An exclusive lock on `fd`, now or never; 0 when taken, else -1 with errno
// (EWOULDBLOCK: another holds it).
int SingleInstance::take_lock(int fd) const {
  int locked;
  while ((locked = lock_(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return locked;
}

// "instance.lock", opened (made when missing) as a regular file, or -1. A
// link, a FIFO or a socket at the name is removed, never followed or
// locked, as the folder's other fixed names are; so is an empty folder.
// A folder with something in it is left as it is.
int SingleInstance::open_note() {
  for (int attempt = 0;; ++attempt) {
    Fd fd(::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.fd >= 0 && ::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode)) return fd.release();
    struct stat at {};
    if (attempt > 0 || ::lstat(lock_file_.c_str(), &at) != 0 || S_ISREG(at.st_mode)) return -1;
    if (S_ISDIR(at.st_mode) ? ::rmdir(lock_file_.c_str()) != 0 : ::unlink(lock_file_.c_str()) != 0) return -1;
  }
}

// Where the holder of the folder listens, from its note `note` (or the file
// at the note's name when -1): an empty path when it listens nowhere, none
// when the note says nothing (not yet written, or gone).
std::optional<std::filesystem::path> SingleInstance::where_it_listens(int note) const {
  Fd own(note >= 0 ? -1 : ::open(lock_file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int fd = note >= 0 ? note : own.fd;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The holder writes one line, its socket's path or nothing; without the
  // line feed it has not written yet.
  char text[kSocketPathRoom + 1];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  const std::string_view content(text, n > 0 ? static_cast<size_t>(n) : 0);
  if (!content.ends_with('\n')) return std::nullopt;
  return std::filesystem::path(content.substr(0, content.size() - 1));
}

// Takes the folder. When another process holds it, `running` is where that
// process listens, as far as its note says (see where_it_listens).
SingleInstance::Lock SingleInstance::lock_folder(std::optional<std::filesystem::path>& running) {
  Fd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0 || take_lock(folder.fd) != 0) {
    const int err = errno;
    if (folder.fd >= 0 && err == EWOULDBLOCK) {
      running = where_it_listens(-1);
      return Lock::Held;
    }
    failure_ = "cannot lock " + folder_.string() + ": " + std::strerror(err);
    return Lock::Failed;
  }
  // The note is locked too: an earlier release that holds only it is
  // running on the folder. Where it cannot be locked otherwise (a file system
  // that takes locks on folders only on this machine), the folder's lock
  // holds alone.
  Fd note(open_note());
  if (note.fd >= 0 && take_lock(note.fd) != 0 && errno == EWOULDBLOCK) {
    running = where_it_listens(note.fd);
    return Lock::Held;
  }
  folder_fd_ = folder.release();
  lock_fd_ = note.release();
  return Lock::Taken;
}

void SingleInstance::let_go() {
  for (int* fd : {&lock_fd_, &folder_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Listens for second launches and writes the socket's path into the note;
// false, with failure_ saying why, when it cannot. REQUIRES: the folder is
// held, its note (if any) is empty, and no instance answers at the address.
bool SingleInstance::listen_for_second_launches() {
  const std::filesystem::path& file = address_.file;
  sockaddr_un addr;
  const auto length = fill_address(address_, addr);
  if (!length) {
    failure_ = file.empty() ? address_.refusal : "socket path too long: " + address_.text();
    return false;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) {
    failure_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // This process holds the folder and nothing answers at the name: a socket
  // there was left by an instance that died.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(file.c_str());
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), *length) != 0) {
    failure_ = "bind " + address_.text() + ": " + std::strerror(errno);
    return false;
  }
  if (::stat(file.c_str(), &st) == 0) bound_inode_ = st.st_ino;
  ::chmod(file.c_str(), 0600);
  const std::string line = file.string() + "\n";
  if (::listen(fd.fd, 8) != 0 ||
      (lock_fd_ >= 0 && ::pwrite(lock_fd_, line.data(), line.size(), 0) != ssize_t(line.size()))) {
    failure_ = "cannot listen on " + address_.text() + ": " + std::strerror(errno);
    if (lock_fd_ >= 0) (void)!::ftruncate(lock_fd_, 0);
    ::unlink(file.c_str());
    return false;
  }
  listen_fd_ = fd.release();
  return true;
}

// Connects to the instance listening at `socket` and hands `message` over.
SingleInstance::Connect SingleInstance::forward(const std::filesystem::path& socket, const std::string& message) {
  const Address address{socket, {}};
  sockaddr_un addr;
  const auto length = fill_address(address, addr);
  if (!length) {
    failure_ = "socket path too long: " + address.text();
    return Connect::Failed;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) {
    failure_ = std::string("socket: ") + std::strerror(errno);
    return Connect::Failed;
  }
  if (::connect(fd.fd, reinterpret_cast<sockaddr*>(&addr), *length) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ECONNREFUSED) return Connect::NoneRunning;
    failure_ = "connect " + address.text() + ": " + std::strerror(err);
    return Connect::Failed;
  }
  if (!same_user(fd.fd)) {
    failure_ = "the socket " + address.text() + " belongs to another user";
    return Connect::Failed;
  }
  if (!write_all(fd.fd, message + "\n")) {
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
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    std::optional<std::filesystem::path> running;
    switch (lock_folder(running)) {
      case Lock::Taken:
        // A running instance of the folder that still answers at the
        // address (one that holds the folder some other way) keeps it.
        if (answers(address_)) {
          let_go();
          running = address_.file;
          break;
        }
        if (lock_fd_ >= 0) (void)!::ftruncate(lock_fd_, 0);
        // An empty line tells later launches that none can be handed over.
        if (!listen_for_second_launches() && lock_fd_ >= 0) (void)!::pwrite(lock_fd_, "\n", 1, 0);
        return Outcome::Primary;
      case Lock::Failed: return Outcome::Unavailable;
      case Lock::Held:
        // A note that says nothing (gone, or not yet written): the instance
        // may listen where this environment says it would.
        if (!running && !address_.file.empty()) running = address_.file;
        break;
    }
    if (message == nullptr) return Outcome::Held;
    if (running && running->empty()) {
      failure_ = "it takes no second launches";
      return Outcome::Held;
    }
    if (running) {
      switch (forward(*running, *message)) {
        case Connect::Done: return Outcome::Forwarded;
        case Connect::Failed: return Outcome::Held;
        case Connect::NoneRunning: break;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure_ = running ? "its socket " + running->string() + " does not answer" : "it does not say where it listens";
      return Outcome::Held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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

SingleInstance::~SingleInstance() {
  stop();
  let_go();
}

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
    if (lock_fd_ >= 0) {
      (void)!::ftruncate(lock_fd_, 0);
      (void)!::pwrite(lock_fd_, "\n", 1, 0);
    }
  }
}

}  // namespace mosk::platform
