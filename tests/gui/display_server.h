#pragma once
// The display server of one window-test process, started by the process
// itself so the tests need no desktop: Xvfb on a display number it picks
// itself, or weston's headless compositor on a socket of its own. A server
// that can't be started fails the run; nothing is skipped.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace mosk::testing {

class DisplayServer {
 public:
  enum class Kind { Xvfb, Weston };
  // Starts the server and points this process's environment at it (and
  // only at it). Throws std::runtime_error when it does not come up.
  explicit DisplayServer(Kind kind);
  ~DisplayServer();
  DisplayServer(const DisplayServer&) = delete;
  DisplayServer& operator=(const DisplayServer&) = delete;

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // ":7" or the socket's name

 private:
  void start_xvfb();
  void start_weston();

  Kind kind_;
  pid_t pid_ = -1;
  std::string name_;
  std::filesystem::path runtime_dir_;  // made for this run, removed at its end
};

// The server of this run; set by the test program's main.
const DisplayServer& display_server();

}  // namespace mosk::testing
