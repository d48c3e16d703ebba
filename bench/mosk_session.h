#pragma once
// The real program, driven as a user's session drives it: `mosk --stdio`
// started once with a scratch configuration folder (and no capture server,
// MOSK_LOOPBACK_PORT=0), one call per line over its JSON-lines bridge, the
// session kept open for the whole run. Each call is timed by the wall clock
// from the line sent to the answer read, and by the program's own CPU time
// (its process CPU clock, every thread) over the same span.
//
// Beside it, pairs(): a command and its floor run interleaved, ours then the
// floor, then the floor then ours, and so on; each side's medians of wall
// and CPU time (the floor's CPU is the calling thread's).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated_project.h"
#include "json/value.h"

extern char** environ;

namespace bench_session {

using mosk::Json;
namespace fs = std::filesystem;

inline double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline double clock_ms(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Sample {
  double wall = 0, cpu = 0;
};

class MoskProgram {
 public:
  // Starts `mosk --stdio --config-dir DIR`; its standard error goes to
  // DIR/../mosk.log. The program beside this one, or MOSK_BENCH_PROGRAM (to
  // set two builds side by side with the same floors).
  explicit MoskProgram(const fs::path& config_dir) {
    const char* chosen = std::getenv("MOSK_BENCH_PROGRAM");
    const fs::path program = chosen != nullptr ? fs::path(chosen) : bench_generated::build_dir() / "mosk";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string log = (config_dir.parent_path() / "mosk.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("MOSK_LOOPBACK_PORT=")) env_text.emplace_back(*e);
    env_text.emplace_back("MOSK_LOOPBACK_PORT=0");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program.string(), arg1 = "--stdio", arg2 = "--config-dir", arg3 = config_dir.string();
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
    const int rc = posix_spawn(&pid_, arg0.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + arg0 + ": " + std::strerror(rc));
    to_ = in[1];
    from_ = out[0];
    if (clock_getcpuclockid(pid_, &cpu_clock_) != 0) throw std::runtime_error("no CPU clock for the program");
    call("file_current_path", Json::object());  // started and answering
  }
  ~MoskProgram() {
    ::close(to_);  // end of input ends the program once every call answered
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }
  MoskProgram(const MoskProgram&) = delete;
  MoskProgram& operator=(const MoskProgram&) = delete;

  // One call and its answer; throws on a failure. The answer line is kept
  // until the next call (answer()).
  Sample call(const std::string& cmd, const Json& args) {
    const std::string id = std::to_string(++calls_);
    const std::string line = Json{{"id", calls_}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    const double wall0 = now_ms(), cpu0 = clock_ms(cpu_clock_);
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("the program's input closed");
      done += static_cast<size_t>(n);
    }
    const std::string head = "{\"id\":" + id + ",";
    for (;;) {  // events may come first; the call's own line ends the wait
      next_line();
      if (line_.starts_with(head)) break;
    }
    const Sample s{now_ms() - wall0, clock_ms(cpu_clock_) - cpu0};
    if (line_.compare(head.size(), 5, "\"err\"") == 0)
      throw std::runtime_error(cmd + ": " + line_.substr(0, 400));
    return s;
  }
  // Waits until the program is idle (its CPU clock stands still for 50 ms,
  // at most 30 s): work an open starts in the background (the check of the
  // stored pictures) is then not counted against the next call timed.
  void settle() {
    double last = clock_ms(cpu_clock_);
    int still = 0;
    for (int i = 0; i < 1500 && still < 5; ++i) {
      ::usleep(10'000);
      const double now = clock_ms(cpu_clock_);
      still = now - last < 0.2 ? still + 1 : 0;
      last = now;
    }
  }
  const std::string& answer() const { return line_; }
  pid_t pid() const { return pid_; }

 private:
  // The next whole line into line_. The buffer grows by large reads and is
  // scanned once.
  void next_line() {
    for (;;) {
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line_.assign(buffer_, 0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        return;
      }
      scanned_ = buffer_.size();
      const size_t have = buffer_.size();
      buffer_.resize(have + kRead);
      const ssize_t n = ::read(from_, buffer_.data() + have, kRead);
      buffer_.resize(have + (n > 0 ? size_t(n) : 0));
      if (n <= 0) throw std::runtime_error("the program's output closed (see mosk.log)");
    }
  }
  static constexpr size_t kRead = size_t{4} << 20;
  pid_t pid_ = -1;
  clockid_t cpu_clock_{};
  int to_ = -1, from_ = -1;
  int64_t calls_ = 0;
  std::string buffer_, line_;
  size_t scanned_ = 0;
};

// The floor's side of a pair: wall and the calling thread's CPU.
template <class F>
Sample timed(F&& f) {
  const double wall0 = now_ms(), cpu0 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
  f();
  return {now_ms() - wall0, clock_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0};
}

struct Pair {
  Sample ours, floor;
};

inline Sample median(std::vector<Sample> v) {
  Sample out;
  std::vector<double> w, c;
  for (const Sample& s : v) {
    w.push_back(s.wall);
    c.push_back(s.cpu);
  }
  std::sort(w.begin(), w.end());
  std::sort(c.begin(), c.end());
  out.wall = w[w.size() / 2];
  out.cpu = c[c.size() / 2];
  return out;
}

// `ours` and `floor` each return their own sample (a side may time only a
// part of what it runs: a close after an edit). One warm-up each, then
// rounds alternating which goes first, as many as fit about two seconds of
// ours (3 to 11).
inline Pair pairs(const std::function<Sample()>& ours, const std::function<Sample()>& floor) {
  const Sample warm = ours();
  floor();
  const int rounds = std::clamp(int(2000.0 / std::max(warm.wall, 0.1)), 3, 11);
  std::vector<Sample> o, f;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      o.push_back(ours());
      f.push_back(floor());
    } else {
      f.push_back(floor());
      o.push_back(ours());
    }
  }
  return {median(o), median(f)};
}

// The table: one row per command, one group of columns per scale.
class Table {
 public:
  void add(const std::string& scale, const std::string& command, const Pair& p) {
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) commands_.push_back(command);
    if (std::find(scales_.begin(), scales_.end(), scale) == scales_.end()) scales_.push_back(scale);
    cells_[{scale, command}] = p;
    std::fprintf(stderr, "  %-5s %-38s ours %9.2f ms (cpu %9.2f)  floor %9.2f ms (cpu %9.2f)\n", scale.c_str(),
                 command.c_str(), p.ours.wall, p.ours.cpu, p.floor.wall, p.floor.cpu);
  }
  void print() const {
    std::printf("Times in ms, wall (CPU); ratio = ours / floor, CPU (wall).\n\n");
    std::printf("| %-38s |", "command");
    for (const auto& s : scales_) std::printf(" %-21s | %-21s | %-15s |", (s + " ours").c_str(), (s + " floor").c_str(), (s + " ratio").c_str());
    std::printf("\n|%s|", std::string(40, '-').c_str());
    for (size_t i = 0; i < scales_.size(); ++i) std::printf("%s|%s|%s|", std::string(23, '-').c_str(), std::string(23, '-').c_str(), std::string(17, '-').c_str());
    std::printf("\n");
    for (const auto& c : commands_) {
      std::printf("| %-38s |", c.c_str());
      for (const auto& s : scales_) {
        auto it = cells_.find({s, c});
        if (it == cells_.end()) {
          std::printf(" %-21s | %-21s | %-15s |", "", "", "");
          continue;
        }
        const Pair& p = it->second;
        char ours[64], floor[64], ratio[64];
        std::snprintf(ours, sizeof ours, "%.2f (%.2f)", p.ours.wall, p.ours.cpu);
        std::snprintf(floor, sizeof floor, "%.2f (%.2f)", p.floor.wall, p.floor.cpu);
        std::snprintf(ratio, sizeof ratio, "%.2fx (%.2fx)", p.ours.cpu / std::max(p.floor.cpu, 1e-3),
                      p.ours.wall / std::max(p.floor.wall, 1e-3));
        std::printf(" %21s | %21s | %15s |", ours, floor, ratio);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::string> scales_, commands_;
  std::map<std::pair<std::string, std::string>, Pair> cells_;
};

}  // namespace bench_session
