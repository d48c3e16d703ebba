#include "gui/display_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mosk::testing {

namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, int keep_fd) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      if (getenv("MOSK_GUI_TEST_SERVER_LOG") == nullptr) dup2(null, 2);
    }
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

std::string exited_text(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return "did not come up in time";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "is not installed (run scripts/bootstrap)";
  return "ended at once (status " + std::to_string(status) + ")";
}

}  // namespace

DisplayServer::DisplayServer(Kind kind) : kind_(kind) {
  // A runtime folder of this run alone: the program keeps its drag-out files
  // and its single-instance socket there, and test runs side by side (the
  // German-locale run beside the main one) must not clear each other's.
  std::string tmpl = (std::filesystem::temp_directory_path() / "mosk-gui-run-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  runtime_dir_ = tmpl;
  setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  if (kind == Kind::Xvfb) start_xvfb();
  else start_weston();
}

DisplayServer::~DisplayServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (!runtime_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtime_dir_, ec);
  }
}

// Xvfb picks a free display number itself and writes it to the pipe.
void DisplayServer::start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
               fds[1]);
  close(fds[1]);
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb " + exited_text(pid_));
  name_ = ":" + number.substr(0, number.find('\n'));
  setenv("DISPLAY", name_.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
}

// weston puts its socket in the run's runtime folder (CI has none of its own).
// It never goes idle: an idle weston puts its output to sleep after five
// minutes without input and stops answering frame callbacks, so a run that
// long (the sanitizer build's) would see new windows never paint.
void DisplayServer::start_weston() {
  name_ = "mosk-test-" + std::to_string(getpid());
  pid_ = spawn({"weston", "--backend=headless-backend.so", "--idle-time=0", "--socket=" + name_}, -1);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(runtime_dir_ / name_)) {
    int status = 0;
    if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, &status, WNOHANG) == pid_) {
      std::string why = std::chrono::steady_clock::now() > deadline ? "did not come up in time"
                        : WIFEXITED(status) && WEXITSTATUS(status) == 127
                            ? "is not installed (run scripts/bootstrap)"
                            : "ended at once (status " + std::to_string(status) + ")";
      pid_ = -1;
      throw std::runtime_error("weston " + why);
    }
    std::this_thread::sleep_for(20ms);
  }
  setenv("WAYLAND_DISPLAY", name_.c_str(), 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
}

}  // namespace mosk::testing
