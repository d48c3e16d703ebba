#include "platform/relaunch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mosk::platform {

namespace {

constexpr const char* kSelf = "/proc/self/exe";

// The executable by its path, so that a program replaced on disk (by an
// update) starts as the new one; the running one's own file otherwise.
std::string executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink(kSelf, ec).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (!ec && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  if (ec || path.empty() || ::access(path.c_str(), X_OK) != 0) return kSelf;
  return path;
}

// Every descriptor above standard error closes at the exec: the stores, the
// sockets and the display connection of this run must not outlive it in the
// next one, whether or not whoever opened them asked for that.
void close_on_exec_above_stderr() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: one descriptor at a time, up to the process's limit.
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

Relaunch::Relaunch(std::vector<std::string> args) : Relaunch(executable(), std::move(args)) {}

Relaunch::Relaunch(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {
  if (args_.empty()) args_.emplace_back("mosk");
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}

std::string Relaunch::exec() const {
  close_on_exec_above_stderr();
  ::execv(program_.c_str(), argv_.data());
  return std::string("cannot start the program again: ") + std::strerror(errno);
}

}  // namespace mosk::platform
