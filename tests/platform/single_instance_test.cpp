#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace mosk::platform {
namespace {

using Outcome = SingleInstance::Outcome;

std::filesystem::path fresh_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("mosk-si-") + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

using Received = std::vector<std::pair<std::vector<std::string>, std::string>>;

// Serves `instance`'s second launches into `received`.
void record_into(SingleInstance& instance, std::mutex& m, Received& received) {
  instance.serve([&](const std::vector<std::string>& args, const std::string& cwd) {
    std::lock_guard lock(m);
    received.emplace_back(args, cwd);
  });
}

TEST(SingleInstance, SecondClaimHandsItsArgumentsOver) {
  auto dir = fresh_dir("handover");
  auto config = dir / "config";
  auto path = dir / "s.sock";
  std::mutex m;
  Received received;
  {
    SingleInstance first(config, {path, {}});
    ASSERT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary);
    EXPECT_EQ(first.failure(), "");
    record_into(first, m, received);
    SingleInstance second(config, {path, {}});
    EXPECT_EQ(second.claim({"mosk", "a.mosk", "mosk://x?y=1", "caf\xC3\xA9"}, "/home/u"), Outcome::Forwarded);
    std::lock_guard lock(m);  // the hand-over was confirmed, so it is complete
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, (std::vector<std::string>{"mosk", "a.mosk", "mosk://x?y=1", "caf\xC3\xA9"}));
    EXPECT_EQ(received[0].second, "/home/u");
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // removed by its owner
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, SocketLeftByADeadInstanceIsTakenOver) {
  auto dir = fresh_dir("stale");
  auto path = dir / "s.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // bound, never listened: what a killed instance leaves
  SingleInstance instance(dir / "config", {path, {}});
  EXPECT_EQ(instance.claim({"mosk"}, "/"), Outcome::Primary);
  EXPECT_EQ(instance.failure(), "");
  instance.stop();
  std::filesystem::remove_all(dir);
}

// A start that took the folder unlinked whatever socket stood at its
// address, a running instance's too. One that still answers is a running
// instance of the folder's (one that holds it some other way): it stays, and
// the start does not run beside it.
TEST(SingleInstance, ASocketThatStillAnswersIsNeverRemoved) {
  testing::TempDir dir("si-live-socket");
  const auto path = dir.path() / "s.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    SingleInstance instance(dir.path() / "config", {path, {}});
    EXPECT_EQ(instance.claim_without_handover(), Outcome::Held);
  }
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ::close(fd);
  SingleInstance instance(dir.path() / "config", {path, {}});  // now a socket left behind
  EXPECT_EQ(instance.claim_without_handover(), Outcome::Primary) << instance.failure();
}

// Where the socket goes. With no runtime folder, or one too long, the guard
// used the configuration folder or a name in the abstract namespace, which
// any user can compute and bind first; a runtime folder of another user's,
// open to others or a link was used as it was; a folder in the temporary
// folder was one anyone could make first. The socket is a file in a folder
// this user alone may enter: the runtime folder, else the configuration
// folder, else "mosk" in the cache folder.
TEST(SingleInstance, TheSocketIsAFileInAFolderOnlyTheUserMayEnter) {
  testing::TempDir dir("si-where");
  const auto temp = dir.path() / "tmp";
  std::filesystem::create_directories(temp);
  ::chmod(temp.c_str(), 01777);  // as /tmp is
  testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  testing::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const auto config = dir.path() / "config", open_config = dir.path() / "config-open",
             long_config = dir.path() / std::string(90, 'c');
  const auto cached = dir.path() / "cache" / "mosk";

  const auto own = dir.path() / "run-own", open = dir.path() / "run-open", others = dir.path() / "run-others",
             link = dir.path() / "run-link", long_one = dir.path() / std::string(100, 'r');
  for (const auto& d : {own, open, others, long_one, open_config}) {
    std::filesystem::create_directories(d);
    ::chmod(d.c_str(), 0700);
  }
  ::chmod(open.c_str(), 0755);
  ::chmod(open_config.c_str(), 0755);
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  std::filesystem::create_directory_symlink(own, link);
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
    std::filesystem::path config;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"the user's own runtime folder", own.string(), config, own},
      {"a runtime folder open to others", open.string(), config, config},
      {"another user's runtime folder", others.string(), config, config},
      {"a link as the runtime folder", link.string(), config, config},
      {"a runtime folder too long for the socket", long_one.string(), config, config},
      {"no runtime folder", std::nullopt, config, config},
      {"no runtime folder, a configuration folder open to others", std::nullopt, open_config, cached},
      {"no runtime folder, a configuration folder too long", std::nullopt, long_config, cached},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const auto address = SingleInstance::address_for(c.config);
    EXPECT_EQ(address.file.parent_path(), c.folder) << address.refusal;
    EXPECT_EQ(address.file.filename().string().size(), std::string("mosk-0123456789abcdef.sock").size());
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(temp, ec));  // nothing is made in the shared folder
}

// A folder that should hold the socket but is not private (another user's,
// open to others) is refused, and the guard says why. The folder is still
// held: only second launches cannot reach the instance.
TEST(SingleInstance, WithoutAPrivateFolderForTheSocketTheFolderIsStillHeld) {
  testing::TempDir dir("si-no-socket");
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  testing::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const auto cached = dir.path() / "cache" / "mosk";
  const auto config = dir.path() / std::string(100, 'c');  // too long a path for the socket beside it
  std::filesystem::create_directories(cached);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { ASSERT_EQ(::chown(cached.c_str(), 65534, 65534), 0); }, " belongs to another user"},
      {[&] {
         ASSERT_EQ(::chown(cached.c_str(), ::geteuid(), ::getegid()), 0);
         ::chmod(cached.c_str(), 0777);
       },
       " is open to other users"},
  };
  for (const auto& [plant, why] : cases) {
    SCOPED_TRACE(why);
    plant();
    const auto address = SingleInstance::address_for(config);
    EXPECT_TRUE(address.file.empty());
    EXPECT_NE(address.refusal.find("the folder " + cached.string() + why), std::string::npos) << address.refusal;
    {
      SingleInstance first(config);
      ASSERT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary);
      EXPECT_EQ(first.failure(), address.refusal);
      first.serve([](const std::vector<std::string>&, const std::string&) {});
      SingleInstance bridge(config);
      EXPECT_EQ(bridge.claim_without_handover(), Outcome::Held);
      SingleInstance launch(config);
      EXPECT_EQ(launch.claim({"mosk", "a.mosk"}, "/"), Outcome::Held);
      EXPECT_EQ(launch.failure(), "it takes no second launches");
    }
    SingleInstance after(config);  // the first let go of the folder as it went
    EXPECT_EQ(after.claim({"mosk"}, "/"), Outcome::Primary);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(cached, ec));
  }
}

// The running instance says where it listens in the folder's lock file, so
// a launch whose environment names other folders still reaches it.
TEST(SingleInstance, ALaunchInAnotherEnvironmentFindsTheRunningInstance) {
  testing::TempDir dir("si-env");
  const auto run = dir.path() / "run", config = dir.path() / "config";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  std::mutex m;
  Received received;
  std::optional<testing::ScopedEnv> runtime;
  runtime.emplace("XDG_RUNTIME_DIR", run.string());
  SingleInstance first(config);
  ASSERT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary);
  record_into(first, m, received);
  runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
  SingleInstance second(config);
  EXPECT_EQ(second.claim({"mosk", "b.mosk"}, "/w"), Outcome::Forwarded) << second.failure();
  std::lock_guard lock(m);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, (std::vector<std::string>{"mosk", "b.mosk"}));
}

// What stands at the lock's name and is no regular file (a link, a FIFO) is
// removed, never followed or locked.
TEST(SingleInstance, AStrayEntryAtTheLocksNameIsReplaced) {
  testing::TempDir dir("si-stray");
  const auto config = dir.path() / "config", target = dir.path() / "target";
  std::filesystem::create_directories(config);
  write_file_bytes(target, "keep");
  const auto lock = config / SingleInstance::kLockName;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a link", [&] { std::filesystem::create_symlink(target, lock); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove(lock);
    plant();
    {
      SingleInstance first(config, {dir.path() / "s.sock", {}});
      ASSERT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary) << first.failure();
      SingleInstance second(config, {dir.path() / "s.sock", {}});
      EXPECT_EQ(second.claim_without_handover(), Outcome::Held);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(target), "keep");
  }
}

// Two instances ran on one folder when "instance.lock" was a folder (each
// ran without single instance), or when the lock file was deleted while the
// first ran (the second locked a new file and unlinked the first's socket).
// The hold cannot be undone from inside the folder: a later start is held,
// and a launch still reaches the first instance through its socket.
TEST(SingleInstance, TheFolderStaysHeldWhateverBecomesOfTheLockFile) {
  const std::pair<const char*, std::function<void(const std::filesystem::path& lock)>> cases[] = {
      {"a folder at the lock's name, before the first starts", nullptr},
      {"the lock file deleted while the first runs", [](const auto& lock) { std::filesystem::remove(lock); }},
      {"the lock file replaced while the first runs",
       [](const auto& lock) {
         std::filesystem::remove(lock);
         write_file_bytes(lock, "");
       }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    testing::TempDir dir("si-lock-file");
    const auto config = dir.path() / "config", socket = dir.path() / "s.sock";
    const auto lock = config / SingleInstance::kLockName;
    if (!change) std::filesystem::create_directories(lock / "kept");
    std::mutex m;
    Received received;
    SingleInstance first(config, {socket, {}});
    ASSERT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary) << first.failure();
    record_into(first, m, received);
    if (change) change(lock);
    {
      SingleInstance bridge(config, {socket, {}});
      EXPECT_EQ(bridge.claim_without_handover(), Outcome::Held) << bridge.failure();
    }
    EXPECT_TRUE(std::filesystem::exists(socket));
    SingleInstance launch(config, {socket, {}});
    EXPECT_EQ(launch.claim({"mosk", "a.mosk"}, "/w"), Outcome::Forwarded) << launch.failure();
    std::lock_guard hold(m);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, (std::vector<std::string>{"mosk", "a.mosk"}));
    EXPECT_TRUE(std::filesystem::is_directory(lock / "kept") || change);  // nothing of the user's is removed
  }
}

// A file system that refuses locks (ENOLCK, as some network and FUSE mounts
// answer) let every start run without single instance. Where the folder
// itself cannot be locked, no start holds it, and each says why; where only
// its files cannot (a network mount without its lock service, whose
// folders' locks stay on the machine), the folder is still held.
TEST(SingleInstance, WhereNoLockCanBeHadNoStartHoldsTheFolder) {
  struct Case {
    const char* what;
    bool folder_refused;
  };
  const Case cases[] = {{"every lock refused", true}, {"the locks of files refused", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir("si-no-locks");
    const auto config = dir.path() / "config", socket = dir.path() / "s.sock";
    const bool folder_refused = c.folder_refused;
    const SingleInstance::LockCall refusing = [folder_refused](int fd, int operation) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && (folder_refused || !S_ISDIR(st.st_mode))) {
        errno = ENOLCK;
        return -1;
      }
      return ::flock(fd, operation);
    };
    SingleInstance first(config, {socket, {}}, refusing), second(config, {socket, {}}, refusing);
    if (folder_refused) {
      EXPECT_EQ(first.claim({"mosk"}, "/"), Outcome::Unavailable);
      EXPECT_EQ(first.failure(), "cannot lock " + std::filesystem::canonical(config).string() + ": " +
                                     std::strerror(ENOLCK));
      EXPECT_EQ(second.claim_without_handover(), Outcome::Unavailable);
    } else {
      EXPECT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary) << first.failure();
      EXPECT_EQ(second.claim_without_handover(), Outcome::Held) << second.failure();
    }
  }
}

// Another local user bound the guard's name first (the abstract name was
// theirs to compute): every later instance ran unguarded and a second
// launch started a bridge of its own. Played by a child that takes the
// nobody account and tries to bind the address before the first instance.
TEST(SingleInstance, AnotherUserCannotBindTheNameFirst) {
  testing::TempDir dir("si-other-user");
  const auto temp = dir.path() / "tmp";
  std::filesystem::create_directories(temp);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(temp.c_str(), 01777);
  testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  testing::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
  // A configuration folder too long for a socket beside it, and no runtime
  // folder: where the guard fell back to the abstract name.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const auto config = dir.path() / std::string(110, 'c');
  const auto address = SingleInstance::address_for(config);

  ASSERT_FALSE(address.file.empty()) << address.refusal;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, address.file.c_str(), sizeof addr.sun_path - 1);
  const socklen_t length = sizeof addr;
  int bound[2], go[2];
  ASSERT_EQ(::pipe(bound), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char result = 'n';
    if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 && ::listen(fd, 1) == 0) result = 'y';
    } else {
      result = 'e';
    }
    (void)!::write(bound[1], &result, 1);
    char wait_for;
    (void)!::read(go[0], &wait_for, 1);
    ::_exit(0);
  }
  char result = 0;
  ASSERT_EQ(::read(bound[0], &result, 1), 1);
  EXPECT_EQ(result, 'n') << "the other user bound the guard's name";
  {
    SingleInstance first(config, address);
    EXPECT_EQ(first.claim({"mosk"}, "/"), Outcome::Primary) << first.failure();
    EXPECT_EQ(first.failure(), "");
    SingleInstance second(config, address);
    EXPECT_EQ(second.claim_without_handover(), Outcome::Held) << second.failure();
  }
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {bound[0], bound[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace mosk::platform
