#pragma once
// A child process fed lines on its standard input, whose standard output is
// read back line by line. Its standard error goes to /dev/null.
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::testing {

class ChildProcess {
 public:
  // Runs `body` in a forked copy of this process; its result is the exit status.
  explicit ChildProcess(const std::function<int()>& body) { start([&] { _exit(body()); }); }
  // Runs a program.
  explicit ChildProcess(const std::vector<std::string>& argv) {
    start([&] {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    });
  }
  ~ChildProcess() {
    close_input();
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;

  void send(std::string_view line) {
    signal(SIGPIPE, SIG_IGN);
    std::string text(line);
    text += '\n';
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(in_, text.data() + off, text.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // The next line, or none at end of output or after the timeout.
  std::optional<std::string> read_line(int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      if (eof_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) eof_ = true;
      else buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Every line up to the end of output.
  std::vector<std::string> read_all(int timeout_ms = 10000) {
    std::vector<std::string> lines;
    while (auto line = read_line(timeout_ms)) lines.push_back(*line);
    return lines;
  }
  pid_t pid() const { return pid_; }

  // Waits for the process; its exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  template <class F>
  void start(F child) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(null);
      // A whole program started by a test serves its loopback capture
      // server on a free port, never the fixed one: parallel runs and the
      // user's own running program stay apart. A test may choose a port.
      setenv("MOSK_LOOPBACK_PORT", "0", 0);
      child();
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool eof_ = false;
  bool reaped_ = false;
  std::string buf_;
};

}  // namespace mosk::testing
