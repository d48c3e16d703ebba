/*
 * Reads and writes whole files through POSIX descriptors, turning a failed system call into a
 * std::system_error. An Fd owns each descriptor, so it is closed on every path out, exceptions
 * included.
 */
#include "util/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mosk {

namespace {

// Must run straight after the failed call, before anything else can change errno.
[[noreturn]] void throw_errno() { throw std::system_error(errno, std::generic_category()); }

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
    // Given up before closing, so the destructor can't close the same number again when the throw
    // below unwinds.
    fd_ = -1;
    if (::close(fd) != 0) throw_errno();
  }

 private:
  int fd_;
};

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno();
  if (S_ISDIR(st.st_mode)) throw std::system_error(EISDIR, std::generic_category());
  std::string out;
  // The size is only a hint for the allocation; the loop reads until read() returns 0, so a file
  // that grows or states size 0 is still read to its end.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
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
  if (fd.get() < 0) throw_errno();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    // write() may take only part of the bytes, so the next round resumes at this offset.
    done += static_cast<size_t>(n);
  }
  if (sync == FileSync::Durable && ::fsync(fd.get()) != 0) throw_errno();
  fd.close_checked();
}

}  // namespace mosk
