#pragma once
// Starting this program again in place of the running process: the same
// executable, with the command line given, in the same environment and
// working folder, and the same process id (whoever waits for the program
// keeps waiting for it). Nothing the process holds open is handed on but
// standard input, output and error.
#include <string>
#include <vector>

namespace mosk::platform {

// Everything the exec needs, made beforehand: after a fork, exec_relaunch()
// allocates nothing.
class Relaunch {
 public:
  // `args` is the new command line, its first entry the program's name as
  // the new process sees it; the executable is this process's own, by the
  // path it was started from.
  explicit Relaunch(std::vector<std::string> args);
  // The same with another executable (tests).
  Relaunch(std::string program, std::vector<std::string> args);
  // Replaces the process. Returns only when that failed, with the reason.
  std::string exec() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// Children an earlier image of this process left behind: after a restart
// the web helpers of the run before it end only once the new image runs,
// and they are its children, which nobody else can wait for. Called first
// thing, before this image starts any child of its own; each is waited for
// on a thread of its own, so none stays a zombie.
void reap_earlier_children();

}  // namespace mosk::platform
