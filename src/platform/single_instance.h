#pragma once
// One running instance per configuration folder. The first instance listens
// on a Unix-domain socket; a later one connects, hands over its arguments and
// working folder as one JSON line, waits for the first to answer "ok" (so the
// hand-over is complete when it ends), and ends. Only a peer of the same user
// is listened to. The socket is a file named after a digest of the
// configuration folder, in a folder that only this user may enter, so no
// other user can bind the name first: $XDG_RUNTIME_DIR when it is this
// user's and closed to others (0700), else "mosk-<uid>" in the temporary
// folder, made 0700 and checked. A name in Linux's abstract socket namespace
// is never used: anyone could bind it.
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mosk::platform {

class SingleInstance {
 public:
  using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  enum class Outcome {
    Primary,      // this process is the instance; call serve()
    Forwarded,    // another instance took the arguments; end this process
    Unavailable,  // no socket could be used; run on without single instance
    Held,         // claim_without_handover(): another instance runs; nothing was handed over
  };

  // Where an instance listens: a socket file, or none, with the reason no
  // folder could hold it.
  struct Address {
    std::filesystem::path file;  // empty when no private folder was found
    std::string refusal;         // why, when `file` is empty
    std::string text() const { return file.empty() ? refusal : file.string(); }
    bool operator==(const Address&) const = default;
  };
  // The address of the instance of a configuration folder, named from the
  // folder's real absolute path: the folder is made first (0700) when it is
  // missing, so a relative or not yet existing name and the folder it becomes
  // give one address. A folder that is not private (see above) gives no
  // file, and claim() then answers Unavailable with the reason.
  static Address address_for(const std::filesystem::path& config_dir);
  // The private folder of this user in `temp_dir`, where the socket goes
  // when the runtime folder can't hold it.
  static std::filesystem::path private_folder(const std::filesystem::path& temp_dir);

  explicit SingleInstance(Address address) : address_(std::move(address)) {}
  explicit SingleInstance(std::filesystem::path socket_path) : address_{std::move(socket_path), {}} {}
  // Stops serving and removes the socket this instance bound.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Hands the arguments to a running instance, or takes the socket.
  Outcome claim(const std::vector<std::string>& args, const std::string& cwd);
  // As claim(), for a process that must not hand its work to another (a
  // bridge, whose calls would be lost): another instance running gives Held,
  // and nothing is sent to it.
  Outcome claim_without_handover();
  // Why claim() said Unavailable.
  const std::string& failure() const { return failure_; }

  // Serves second launches on a thread of its own, one at a time; `handler`
  // runs on that thread. REQUIRES: claim() returned Primary.
  void serve(Handler handler);
  // Stops serving (waits for a hand-over in progress) and removes the socket.
  void stop();

 private:
  enum class Connect { Done, NoneRunning, Failed };
  Connect forward(const std::string* message);
  Outcome claim_with(const std::string* message);
  void serve_loop();
  void serve_client(int fd);

  Address address_;
  std::string failure_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  unsigned long bound_inode_ = 0;
  Handler handler_;
  std::thread thread_;
};

}  // namespace mosk::platform
