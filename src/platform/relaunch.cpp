#include "platform/relaunch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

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

// The children of this process right now. Each process's parent is the
// fourth field of its stat line, after the name in parentheses (which may
// hold anything, parentheses too).
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // it ended meanwhile
    const size_t end = line.rfind(')');
    if (end == std::string::npos || end + 4 >= line.size()) continue;
    // ") S 1234 ...": the state, then the parent.
    const char* first = line.data() + end + 4;
    pid_t parent = 0;
    if (std::from_chars(first, line.data() + line.size(), parent).ec == std::errc() && parent == self)
      children.push_back(pid);
  }
  return children;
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

void reap_earlier_children() {
  for (const pid_t pid : child_processes()) {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

}  // namespace mosk::platform
