/*
 * Finds the Documents folder by asking three sources in turn: the override, a helper program's
 * output, then HOME. Without an override each lookup starts the helper anew and blocks until it
 * has ended. The mutex covers only the override and is released before the helper starts, so a
 * slow helper does not hold up a change of the override.
 */
#include "platform/documents_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace mosk::platform {

namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> override_dir;  // REQUIRES: override_mutex

// Standard output of `xdg-user-dir DOCUMENTS`, or none when it cannot be run
// or does not end well.
std::optional<std::string> run_xdg_user_dir() {
  int fds[2];
  // Close-on-exec keeps the pipe out of other children started meanwhile; a write end held by one
  // of them would delay the end of file the read loop waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string program = "xdg-user-dir", which = "DOCUMENTS";
  char* argv[] = {program.data(), which.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (err == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        // Past 64 KiB the output is still read but dropped, so the child cannot block on a full
        // pipe and waitpid below can return.
        if (out.size() < 64 * 1024) out.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  ::close(fds[0]);
  if (err != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::filesystem::path> accepted_documents_dir(const std::string& tool_output) {
  const auto first = tool_output.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = tool_output.find_last_not_of(" \t\r\n");
  std::string text = tool_output.substr(first, last - first + 1);
  // The length 2 puts the NUL itself into the set; a bare literal would end before it. A newline
  // left after trimming means several lines, which are no path.
  if (text.front() != '/' || text.find_first_of(std::string("\n\0", 2)) != std::string::npos) return std::nullopt;
  return std::filesystem::path(text);
}

void override_documents_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(override_mutex);
  override_dir = std::move(dir);
}

std::filesystem::path user_documents_dir() {
  {
    std::lock_guard lock(override_mutex);
    if (override_dir) return *override_dir;
  }
  if (auto out = run_xdg_user_dir()) {
    if (auto dir = accepted_documents_dir(*out)) return *dir;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw std::runtime_error("HOME is not set to an absolute path");
  return std::filesystem::path(home) / "Documents";
}

}  // namespace mosk::platform
