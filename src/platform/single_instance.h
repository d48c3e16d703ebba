#pragma once
// One running instance per configuration folder.
//
// The exclusion is a lock on the configuration folder itself, the user's
// own: while one process holds it, every later start on the folder finds it
// held, whatever the environment says, whatever anyone made in a shared
// folder, and whatever becomes of the files inside it (a lock on a file
// there would end with the file's deletion, or never be had where a folder
// stands at its name). The lock is taken with flock() on a descriptor closed
// at exec, so it ends with the process (or with its restart's exec), never
// through a file left behind. The instance also locks the file
// "instance.lock" in the folder, as earlier releases did, so that one of
// them running on the folder holds this one off, and the other way round;
// where that file cannot be had (a folder at its name, or a file system that
// refuses locks on files) the folder's lock holds alone. Where the folder
// itself cannot be locked, no start holds the folder: claim() says
// Unavailable, and the program does not run on it.
//
// Beside the lock, the instance listens on a Unix-domain socket for second
// launches, and writes its path into "instance.lock": a later start that
// finds the folder held reads where to connect there (or, when the file is
// gone or says nothing, tries the address its own environment gives), hands
// over its arguments and working folder as one JSON line, waits for the
// first to answer "ok" (so the hand-over is complete when it ends), and
// ends. A socket at the address that still answers belongs to a running
// instance of the folder: it is never removed, and the start is handed to
// it. Only a peer of the same user is listened to or spoken to. The socket is a file named after a digest of
// the configuration folder, in a folder that only this user may enter, so no
// other user can bind the name first: $XDG_RUNTIME_DIR when it is this
// user's and closed to others (0700), else the configuration folder itself
// when it is, else "mosk" in the user's cache folder ($XDG_CACHE_HOME or
// ~/.cache), made 0700 and checked. A name in Linux's abstract socket
// namespace is never used: anyone could bind it. When none of them can hold
// the socket, the instance still holds the folder; only second launches
// cannot be handed to it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mosk::platform {

class SingleInstance {
 public:
  using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  enum class Outcome {
    Primary,      // this process holds the folder; call serve()
    Forwarded,    // another instance holds it and took the arguments; end this process
    Held,         // another instance holds it and nothing was handed over (failure() says why for claim())
    Unavailable,  // the folder cannot be locked (failure() says why); do not run on it
  };
  // How a lock is taken: flock() (tests refuse it as some file systems do).
  using LockCall = std::function<int(int fd, int operation)>;

  // Where an instance listens: a socket file, or none, with the reason no
  // folder could hold it.
  struct Address {
    std::filesystem::path file;  // empty when no private folder was found
    std::string refusal;         // why, when `file` is empty
    std::string text() const { return file.empty() ? refusal : file.string(); }
    bool operator==(const Address&) const = default;
  };
  // The name of the lock file in the configuration folder.
  static constexpr const char* kLockName = "instance.lock";

  // The address of the instance of a configuration folder, named from the
  // folder's real absolute path: the folder is made first (0700) when it is
  // missing, so a relative or not yet existing name and the folder it becomes
  // give one address. No private folder that fits gives no file, and the
  // instance then serves no second launches.
  static Address address_for(const std::filesystem::path& config_dir);

  // The instance of `config_dir`, listening at address_for(config_dir).
  explicit SingleInstance(const std::filesystem::path& config_dir);
  // The same, listening at `address`, taking locks with `lock` (none: flock()).
  SingleInstance(const std::filesystem::path& config_dir, Address address, LockCall lock = {});
  // Stops serving, removes the socket this instance bound and lets go of the folder.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the folder, or hands the arguments to the instance that holds it.
  Outcome claim(const std::vector<std::string>& args, const std::string& cwd);
  // As claim(), for a process that must not hand its work to another (a
  // bridge, whose calls would be lost): another instance holding the folder
  // gives Held, and nothing is sent to it.
  Outcome claim_without_handover();
  // Why claim() said Unavailable or Held, or, after Primary, why second
  // launches cannot be handed over (empty when they can).
  const std::string& failure() const { return failure_; }

  // Serves second launches on a thread of its own, one at a time; `handler`
  // runs on that thread. REQUIRES: claim() returned Primary.
  void serve(Handler handler);
  // Stops serving (waits for a hand-over in progress) and removes the
  // socket; the folder stays held until the instance goes.
  void stop();

 private:
  enum class Lock { Taken, Held, Failed };
  enum class Connect { Done, NoneRunning, Failed };
  Lock lock_folder(std::optional<std::filesystem::path>& running);
  int open_note();
  std::optional<std::filesystem::path> where_it_listens(int note) const;
  int take_lock(int fd) const;
  void let_go();
  bool listen_for_second_launches();
  Connect forward(const std::filesystem::path& socket, const std::string& message);
  Outcome claim_with(const std::string* message);
  void serve_loop();
  void serve_client(int fd);

  std::filesystem::path folder_;
  std::filesystem::path lock_file_;
  Address address_;
  LockCall lock_;
  std::string failure_;
  int folder_fd_ = -1;  // the folder, locked
  int lock_fd_ = -1;    // "instance.lock", locked when it could be; -1 when it could not be opened
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  unsigned long bound_inode_ = 0;
  Handler handler_;
  std::thread thread_;
};

}  // namespace mosk::platform
