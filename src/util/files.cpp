#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace mosk {

namespace {

[[noreturn]] void fail(int err) { throw std::system_error(err, std::generic_category()); }

// Closes the descriptor and removes the temporary file unless committed.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
  bool committed = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!committed) ::unlink(path.c_str());
  }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so a failure to flush is reported.
  void close_checked() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  try {
    return read_file_if_present(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  TempFile tmp;
  tmp.path = target;
  tmp.path += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (tmp.fd < 0) {
    tmp.committed = true;  // nothing was created
    fail(errno);
  }
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(tmp.fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(tmp.fd) != 0) fail(errno);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) fail(errno);
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) fail(errno);
  tmp.committed = true;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) throw std::system_error(EISDIR, std::generic_category());
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
  try {
    return read_file_bytes(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, FileSync sync) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (sync == FileSync::Durable && ::fsync(fd.get()) != 0) fail(errno);
  fd.close_checked();
}

}  // namespace mosk
