/*
 * Runs a D-Bus session bus and a gnome-keyring-daemon as child processes in a scratch folder and
 * points this process at that bus through DBUS_SESSION_BUS_ADDRESS. The constructor keeps a fixed
 * order: folders, bus, keyring launch, environment variable, and only then the readiness probe,
 * because the probe goes through the program's own store and finds the bus by that variable. A
 * step that fails leaves its reason in failure_, whose emptiness is what running() reports. The
 * destructor ends the keyring before the bus it talks over.
 */
#include "support/secret_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/credentials.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Applies to the bus and to the keyring separately, so a slow start can take about 30 seconds in
// all.
constexpr auto kStartLimit = std::chrono::seconds(15);

// start_bus replaces @SOCKET@ with the socket's path. The policy lets a connection own any name,
// which the keyring needs to claim its service name.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The pointers borrow the buffers of `texts`, which must stay alive and unchanged until execve;
// the closing null marks the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with exactly `env`, standard input from `in` (or /dev/null),
// output to `log`, `pass` as descriptor 3 (when given). The child gets
// SIGKILL when the thread that started it ends, so a crashed test leaves no
// daemon behind. Returns the process id, or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int in, int pass, const fs::path& log) {
  // Built before the fork: in a process with threads the child may not allocate, so between fork
  // and execve it makes system calls only.
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> envp = c_strings(env);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call would never trigger the death signal; the changed
    // parent id reveals that case.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in >= 0 ? in : null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // A copy made by dup2 under a new number loses close-on-exec, so it survives execve; the
    // descriptors above it are closed to keep the test's own files out of the daemon.
    if (pass >= 0) ::dup2(pass, 3);
    ::close_range(pass >= 0 ? 4 : 3, ~0U, 0);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  if (null >= 0) ::close(null);
  return pid;
}

// Ends a child: SIGTERM, then SIGKILL after two seconds; reaps it.
void terminate(pid_t& pid) {
  // kill() reads 0 and -1 as groups of processes, so a value that is no child's id must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // A daemon frozen by pause_keyring does not act on SIGTERM, so it uses up these two seconds;
  // SIGKILL works on a stopped process too.
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Makes a second call harmless, as when the destructor follows stop_keyring.
  pid = -1;
}

// Also reaps the child, after which its id may be reused: a caller that gets true must drop the
// id, as wait_until_ready does.
bool exited(pid_t pid) { return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid; }

std::string tail_of(const fs::path& log) {
  std::string text = read_file(log).value_or("");
  return text.size() > 400 ? text.substr(text.size() - 400) : text;
}

}  // namespace

// Only the first call's `scratch_parent` counts. The thread making that call must last as long as
// the service is needed, since spawn ties the daemons' lives to it.
PrivateSecretService& PrivateSecretService::get(const std::filesystem::path& scratch_parent) {
  static PrivateSecretService service(scratch_parent.empty() ? fs::temp_directory_path() : scratch_parent);
  return service;
}

PrivateSecretService::PrivateSecretService(const std::filesystem::path& scratch_parent) {
  std::string tmpl = (scratch_parent / "mosk-secrets-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    failure_ = "cannot make a scratch folder in " + scratch_parent.string();
  } else {
    root_ = tmpl;
    for (const char* dir : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (start_bus()) launch_keyring();
  }
  // From here on libsecret reaches only the private bus, or no bus at all.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", running() ? address_.c_str() : "unix:path=/nonexistent/mosk-test-bus", 1);
  // A failed probe fills failure_, so running() turns false, while the variable keeps naming the
  // private bus.
  if (running() && !wait_until_ready()) stop_keyring();
}

// launch_keyring overwrites keyring_pid_, so an earlier daemon must have been stopped first.
bool PrivateSecretService::start_keyring() {
  if (!launch_keyring() || !wait_until_ready()) {
    stop_keyring();
    return false;
  }
  return true;
}

PrivateSecretService::~PrivateSecretService() {
  terminate(keyring_pid_);
  terminate(bus_pid_);
  std::error_code ec;
  // The daemons are gone by now and write nothing more here; the error_code form keeps the
  // destructor from throwing.
  if (!root_.empty()) fs::remove_all(root_, ec);
}

bool PrivateSecretService::start_bus() {
  const fs::path config = root_ / "bus.conf";
  std::string text = kBusConfig;
  text.replace(text.find("@SOCKET@"), 8, (root_ / "bus").string());
  std::ofstream(config) << text;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return false;
  }
  bus_pid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=3"},
                   {"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string()}, -1, pipe_fds[1], root_ / "bus.log");
  ::close(pipe_fds[1]);
  std::string line;
  const auto until = Clock::now() + kStartLimit;
  while (line.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    // The parent has closed its write end, so a daemon that dies ends the pipe and the wait stops
    // at once instead of at the limit.
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (bus_pid_ <= 0 || line.find('\n') == std::string::npos) {
    failure_ = "dbus-daemon did not start: " + tail_of(root_ / "bus.log");
    terminate(bus_pid_);
    return false;
  }
  address_ = line.substr(0, line.find('\n'));
  return true;
}

bool PrivateSecretService::launch_keyring() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return false;
  }
  keyring_pid_ =
      spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            {"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
             "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
             "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
            pipe_fds[0], -1, root_ / "keyring.log");
  ::close(pipe_fds[0]);
  // The same password on each launch lets a restarted daemon unlock the keyring its predecessor
  // left in the data folder. Closing the pipe marks its end.
  const std::string password = "mosk-test-keyring";
  (void)!::write(pipe_fds[1], password.data(), password.size());
  ::close(pipe_fds[1]);
  // Catches a failed fork only; a failed execve shows up later, as an exited child in
  // wait_until_ready.
  if (keyring_pid_ <= 0) {
    failure_ = "gnome-keyring-daemon could not be started";
    return false;
  }
  // From here running() is true although the daemon may not answer yet; the constructor relies on
  // this when it picks the bus address.
  failure_.clear();
  return true;
}

// Ready once a probe entry can be written and removed through the
// program's own store.
bool PrivateSecretService::wait_until_ready() {
  auto store = platform::secret_service_credential_store(std::chrono::seconds(2));
  const auto until = Clock::now() + kStartLimit;
  std::string last;
  while (Clock::now() < until) {
    if (exited(keyring_pid_)) {
      keyring_pid_ = -1;
      failure_ = "gnome-keyring-daemon ended: " + tail_of(root_ / "keyring.log");
      return false;
    }
    Expected<void> probe = store->set("mosk-test", "probe", "ready");
    if (probe) {
      (void)store->remove("mosk-test", "probe");
      return true;
    }
    last = probe.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "the keyring never answered: " + last;
  return false;
}

void PrivateSecretService::stop_keyring() { terminate(keyring_pid_); }

void PrivateSecretService::pause_keyring() {
  if (keyring_pid_ > 0) ::kill(keyring_pid_, SIGSTOP);
}

void PrivateSecretService::resume_keyring() {
  if (keyring_pid_ > 0) ::kill(keyring_pid_, SIGCONT);
}

}  // namespace mosk::testing
