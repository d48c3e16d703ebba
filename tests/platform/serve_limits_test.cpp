// The loopback HTTP bridge of the real program under clients that misbehave:
// slow or endless headers, many open event streams, bodies that stop short.
// Every loop here is bounded in count and time, and talks to 127.0.0.1 only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "json/value.h"
#include "platform/bridge_call.h"
#include "platform/child_process.h"
#include "platform/raw_http.h"
#include "support/temp_dir.h"

namespace mosk::platform {
namespace platform_serve_limits_test {

using namespace std::chrono_literals;
using testing::RawConnection;

// `mosk --serve` on a free port, with the address and token it printed.
class ServedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mosk";
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
    mosk_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{exe.string(), "--serve", "--config-dir", (dir_.path() / "config").string()});
    auto banner = mosk_->read_line();
    ASSERT_TRUE(banner.has_value());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*banner, m, std::regex(R"(Mosk is serving on http://127\.0\.0\.1:(\d+)/ with token ([0-9a-f]{64}))")));
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  std::string head(const std::string& method, const std::string& path) const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nAuthorization: Bearer " + token_ + "\r\n";
  }
  // One call on a new connection; its whole response, or what came within
  // the time.
  std::string call(const std::string& command, const std::string& body, std::chrono::milliseconds timeout = 5s) {
    RawConnection c(port_);
    c.send(head("POST", "/invoke/" + command) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c.receive_response(timeout);
  }
  // The program's resident memory, in bytes.
  size_t resident_bytes() const {
    std::ifstream status("/proc/" + std::to_string(mosk_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
  }

  testing::TempDir dir_{"serve-limits"};
  std::unique_ptr<testing::ChildProcess> mosk_;
  int port_ = 0;
  std::string token_;
};

// 12 clients that never finish their headers and 8 open event streams took
// every thread of the old server; calls stopped being answered.
TEST_F(ServedProgram, SlowClientsAndOpenStreamsHoldUpNoCall) {
  std::vector<RawConnection> slow, streams;
  for (int i = 0; i < 12; ++i) {
    slow.emplace_back(port_);
    slow.back().send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n");
  }
  for (int i = 0; i < 8; ++i) {
    streams.emplace_back(port_);
    streams.back().send(head("GET", "/events") + "\r\n");
    std::string opened =
        streams.back().receive([](const std::string& got) { return got.find(": connected") != std::string::npos; });
    ASSERT_NE(opened.find(": connected"), std::string::npos) << opened;
  }
  // The slow ones go on trickling a header line now and then.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 50 && !done; ++round) {
      for (auto& c : slow) c.send("X-Slow: " + std::to_string(round) + "\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  for (int i = 0; i < 3; ++i) {
    std::string reply = call("file_current_path", "{}", 1s);
    EXPECT_EQ(testing::status_of(reply), 200) << reply;
    EXPECT_EQ(Json::parse(testing::body_of(reply)), (Json{{"ok", nullptr}})) << reply;
  }
  // Events still reach every stream.
  std::string emitted = call("plugin:event%7Cemit", R"({"event":"pins:updated","payload":{"n":1}})", 1s);
  EXPECT_EQ(testing::status_of(emitted), 200) << emitted;
  for (auto& s : streams) {
    std::string got = s.receive([](const std::string& g) { return g.find("pins:updated") != std::string::npos; }, 2s);
    EXPECT_NE(got.find("event: pins:updated\ndata: {\"n\":1}"), std::string::npos) << got;
  }
  done = true;
  trickle.join();
}

// Header lines without end and without a token grew the old server by the
// size of what was sent (2.3 GB for four clients).
TEST_F(ServedProgram, AHeaderFloodKeepsMemorySmall) {
  std::string block;  // 1 MiB of short header lines
  for (int i = 0; block.size() < (size_t{1} << 20); ++i) block += "X-Flood-" + std::to_string(i) + ": " + std::string(48, 'a') + "\r\n";
  std::vector<std::thread> flooders;
  std::atomic<size_t> sent{0};
  for (int f = 0; f < 4; ++f) {
    flooders.emplace_back([&] {
      RawConnection c(port_);
      c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n");
      auto deadline = std::chrono::steady_clock::now() + 10s;
      for (int mb = 0; mb < 400 && std::chrono::steady_clock::now() < deadline; ++mb) {
        if (!c.send(block)) break;
        sent += block.size();
      }
    });
  }
  for (auto& t : flooders) t.join();
  EXPECT_LT(resident_bytes(), size_t{200} << 20);
  std::string reply = call("file_current_path", "{}", 1s);
  EXPECT_EQ(testing::status_of(reply), 200) << reply;
}

// A body that stops short of its Content-Length ran the command with what
// had arrived; a body over the limit ran it with none.
TEST_F(ServedProgram, ShortOrOversizedBodiesRunNoCommand) {
  const std::string set_theme = R"({"key":"theme","value":"\"dark\""})";
  {
    // The client goes away before its body is complete.
    RawConnection c(port_);
    c.send(head("POST", "/invoke/settings_set") + "Content-Length: 200\r\n\r\n" + set_theme);
  }
  {
    RawConnection c(port_);
    c.send(head("POST", "/invoke/settings_set") + "Content-Length: " + std::to_string(kMaxCallBytes + 1) +
           "\r\n\r\n" + set_theme);
    std::string reply = c.receive_response();
    EXPECT_EQ(testing::status_of(reply), 413) << reply;
  }
  std::this_thread::sleep_for(200ms);  // what the old server did came right after the close
  std::string reply = call("settings_get", R"({"key":"theme"})");
  EXPECT_EQ(Json::parse(testing::body_of(reply)), (Json{{"ok", "null"}})) << reply;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config" / "settings.json"));
}

}  // namespace
}  // namespace mosk::platform
