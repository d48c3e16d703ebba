#include "util/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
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

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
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

}  // namespace mosk
