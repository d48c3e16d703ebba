#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mosk::platform {
namespace {

std::filesystem::path fresh_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("mosk-si-") + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(SingleInstance, SecondClaimHandsItsArgumentsOver) {
  auto dir = fresh_dir("handover");
  auto path = dir / "s.sock";
  std::mutex m;
  std::vector<std::pair<std::vector<std::string>, std::string>> received;
  {
    SingleInstance first(path);
    ASSERT_EQ(first.claim({"mosk"}, "/"), SingleInstance::Outcome::Primary);
    first.serve([&](const std::vector<std::string>& args, const std::string& cwd) {
      std::lock_guard lock(m);
      received.emplace_back(args, cwd);
    });
    SingleInstance second(path);
    EXPECT_EQ(second.claim({"mosk", "a.mosk", "mosk://x?y=1", "caf\xC3\xA9"}, "/home/u"),
              SingleInstance::Outcome::Forwarded);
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
  SingleInstance instance(path);
  EXPECT_EQ(instance.claim({"mosk"}, "/"), SingleInstance::Outcome::Primary);
  instance.stop();
  std::filesystem::remove_all(dir);
}

// Where the socket goes. With no runtime folder, or one too long, the guard
// used the configuration folder or a name in the abstract namespace, which
// any user can compute and bind first; a runtime folder of another user's,
// open to others or a link was used as it was. The socket is a file in a
// folder this user alone may enter.
TEST(SingleInstance, TheSocketIsAFileInAFolderOnlyTheUserMayEnter) {
  testing::TempDir dir("si-where");
  const auto temp = dir.path() / "tmp";
  std::filesystem::create_directories(temp);
  ::chmod(temp.c_str(), 01777);  // as /tmp is
  testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  const auto config = dir.path() / "config";
  const auto fallback = SingleInstance::private_folder(temp);

  const auto own = dir.path() / "run-own", open = dir.path() / "run-open", others = dir.path() / "run-others",
             link = dir.path() / "run-link", long_one = dir.path() / std::string(100, 'r');
  for (const auto& d : {own, open, others, long_one}) {
    std::filesystem::create_directories(d);
    ::chmod(d.c_str(), 0700);
  }
  ::chmod(open.c_str(), 0755);
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  std::filesystem::create_directory_symlink(own, link);
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"the user's own runtime folder", own.string(), own},
      {"a runtime folder open to others", open.string(), fallback},
      {"another user's runtime folder", others.string(), fallback},
      {"a link as the runtime folder", link.string(), fallback},
      {"a runtime folder too long for the socket", long_one.string(), fallback},
      {"no runtime folder", std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const auto address = SingleInstance::address_for(config);
    EXPECT_EQ(address.file.parent_path(), c.folder);
    EXPECT_EQ(address.file.filename().string().size(), std::string("mosk-0123456789abcdef.sock").size());
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// The private folder's name is known to everyone: one that another user
// made first, or one open to others, is refused, and the guard says why.
TEST(SingleInstance, APrivateFolderThatIsNotPrivateIsRefused) {
  testing::TempDir dir("si-taken");
  const auto temp = dir.path() / "tmp";
  std::filesystem::create_directories(temp);
  testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const auto folder = SingleInstance::private_folder(temp);
  std::filesystem::create_directory(folder);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }, " belongs to another user"},
      {[&] {
         ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
         ::chmod(folder.c_str(), 0777);
       },
       " is open to other users"},
  };
  for (const auto& [plant, why] : cases) {
    SCOPED_TRACE(why);
    plant();
    SingleInstance instance(SingleInstance::address_for(dir.path() / "config"));
    EXPECT_EQ(instance.claim({"mosk"}, "/"), SingleInstance::Outcome::Unavailable);
    EXPECT_EQ(instance.failure(), "the folder " + folder.string() + why);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(folder, ec));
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
  // A configuration folder too long for a socket beside it, and no runtime
  // folder: where the guard fell back to the abstract name.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const auto address = SingleInstance::address_for(dir.path() / std::string(110, 'c'));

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
    SingleInstance first(address);
    EXPECT_EQ(first.claim({"mosk"}, "/"), SingleInstance::Outcome::Primary) << first.failure();
    SingleInstance second(address);
    EXPECT_EQ(second.claim_without_handover(), SingleInstance::Outcome::Held) << second.failure();
  }
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {bound[0], bound[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
}  // namespace mosk::platform
