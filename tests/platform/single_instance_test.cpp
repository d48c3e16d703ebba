#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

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

}  // namespace
}  // namespace mosk::platform
