#pragma once
// A private Secret Service for tests and benchmarks, so the credential store
// runs for real without ever reaching the developer's keyring: its own
// session bus (dbus-daemon with a configuration of its own: no service is
// ever started on demand) and gnome-keyring-daemon with only its secrets
// component, unlocked with a throw-away password given on standard input,
// with HOME and the XDG folders in a scratch folder. Works headless, as root
// or not.
//
// Started once per process, on first use and before the first libsecret
// call: DBUS_SESSION_BUS_ADDRESS names the private bus from then on (or a
// bus that does not exist, when the start failed). Both daemons are children
// of this process, stopped by process id at exit, and end with it if it
// dies first.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace mosk::testing {

class PrivateSecretService {
 public:
  // The process's one service, started on the first call under a scratch
  // folder made in `scratch_parent` (the system's temporary folder when
  // empty; a memory file system makes the keyring's own writes cheaper).
  static PrivateSecretService& get(const std::filesystem::path& scratch_parent = {});

  bool running() const { return failure_.empty(); }
  // Why it does not run; empty when it does.
  const std::string& failure() const { return failure_; }

  // Ends the keyring daemon (the bus stays): the store has no service.
  void stop_keyring();
  // Starts it again on the same keyring; false (and failure()) when it cannot.
  bool start_keyring();
  // Freezes and thaws the keyring daemon: calls get no answer meanwhile.
  void pause_keyring();
  void resume_keyring();

  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

 private:
  explicit PrivateSecretService(const std::filesystem::path& scratch_parent);
  bool start_bus();
  bool launch_keyring();
  bool wait_until_ready();

  std::filesystem::path root_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  std::string failure_;
};

}  // namespace mosk::testing

// Skips the calling test, with the reason, when the private Secret Service
// cannot run here.
#define MOSK_REQUIRE_SECRET_SERVICE()                                                       \
  do {                                                                                      \
    auto& mosk_secret_service_ = ::mosk::testing::PrivateSecretService::get();              \
    if (!mosk_secret_service_.running())                                                    \
      GTEST_SKIP() << "no private Secret Service here: " << mosk_secret_service_.failure(); \
  } while (0)
