// The loopback capture server as the whole program starts it: both
// addresses listening on the port MOSK_LOOPBACK_PORT gives, /ping, a
// capture into the inbox announced on the bridge, and a pairing approved
// through the command clipper_pair_answer, whose token the hosted backend
// issues for the stored session; neither the token nor the clip secret is
// logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/mosk_process.h"
#include "auth/session.h"
#include "capture_server/loopback_client.h"
#include "capture_server/server.h"
#include "support/account_fixture.h"

namespace mosk::capture_server {
namespace {

using namespace std::chrono_literals;

class LoopbackProgramTest : public testing::AccountTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  }
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::filesystem::path log_file() const { return dir_.path() / "mosk.log"; }

  // The port the log names for `address` ("127.0.0.1", "[::1]"), once the
  // line is written; 0 when it never is.
  int listening_port(const std::string& address) {
    const std::string line = "[pins] loopback server listening on http://" + address + ":";
    for (int i = 0; i < 1000; ++i) {
      const std::string log = testing::read_text_file(log_file());
      const size_t at = log.find(line);
      if (at != std::string::npos) return std::stoi(log.substr(at + line.size()));
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  // The next line on the bridge that `match` accepts; null at the end.
  static Json next_line(testing::ChildProcess& child, const std::function<bool(const Json&)>& match) {
    while (auto line = child.read_line()) {
      Json j = Json::parse(*line);
      if (match(j)) return j;
    }
    return nullptr;
  }
};

TEST_F(LoopbackProgramTest, ServesBothAddressesAndPairsThroughTheCommand) {
  use_file_store();
  const supabase::TokenPair session = backend_.issue_session("u1");
  ASSERT_TRUE(auth::store_tokens(session.access_token, session.refresh_token));
  auto child = testing::start_mosk({"--stdio", "--config-dir", config().string()}, dir_.path(), log_file(),
                                   {{"MOSK_CREDENTIAL_STORE", "file"}, {"MOSK_LOOPBACK_PORT", "0"}});
  const int v4 = listening_port("127.0.0.1");
  const int v6 = listening_port("[::1]");
  ASSERT_NE(v4, 0) << testing::read_text_file(log_file());
  ASSERT_NE(v6, 0);
  EXPECT_NE(v4, kPort);
  EXPECT_EQ(testing::loopback_call(v4, false, {}).status, 200);
  EXPECT_EQ(testing::loopback_call(v6, true, {}).status, 200);
  // The first call is answered once setup has run: the inbox is open. A
  // wrong request id is answered null and changes nothing.
  child.send(R"({"id":1,"cmd":"clipper_pair_answer","args":{"requestId":"none","allow":true}})");
  EXPECT_EQ(next_line(child, [](const Json& j) { return j.contains("id"); }), (Json{{"id", 1}, {"ok", nullptr}}));

  const std::string origin = "Origin: " + std::string(extension_origin());
  auto pin = testing::loopback_call(v6, true, {"POST", "/pin", R"({"title":"T"})", {origin}, ""});
  EXPECT_EQ(pin.status, 200) << pin.text;
  EXPECT_EQ(next_line(child, [](const Json& j) { return j.value("event", "") == "pins:updated"; })["payload"],
            nullptr);

  auto reply = std::async(std::launch::async, [&] {
    return testing::loopback_call(v4, false, {"POST", "/api/clipper/pair", R"({"label":"Work laptop"})", {origin}, ""},
                                  20s);
  });
  const Json asked = next_line(child, [](const Json& j) { return j.value("event", "") == "clipper:pair-request"; });
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(asked["payload"]["label"], "Work laptop");
  child.send(Json{{"id", 2},
                  {"cmd", "clipper_pair_answer"},
                  {"args", {{"requestId", asked["payload"]["requestId"]}, {"allow", true}}}}
                 .dump());
  EXPECT_EQ(next_line(child, [](const Json& j) { return j.contains("id"); }), (Json{{"id", 2}, {"ok", nullptr}}));
  const auto paired = reply.get();
  ASSERT_EQ(paired.status, 200) << paired.text;
  EXPECT_TRUE(paired.json()["token"].get<std::string>().starts_with("clip-"));
  EXPECT_EQ(backend_.count("POST", "/rest/v1/rpc/issue_clip_token"), 1u);
  for (const auto& r : backend_.requests()) {
    if (r.target == "/rest/v1/rpc/issue_clip_token") {
      EXPECT_EQ(Json::parse(r.body)["p_label"], "Work laptop");
    }
  }
  const auto setup = testing::loopback_call(v4, false, {"GET", "/api/clip/setup", "", {origin}, ""});
  ASSERT_EQ(setup.status, 200);
  // The token and the clip secret went to the browser only, never to the log.
  const std::string log = testing::read_text_file(log_file());
  EXPECT_EQ(log.find(paired.json()["token"].get<std::string>()), std::string::npos);
  EXPECT_EQ(log.find(setup.json()["clipSecret"].get<std::string>()), std::string::npos);
  child.close_input();
  child.wait();
}

// 300 connections of the same user that each held a 2 MiB body one byte
// short took the program from 60 MB to 372 MB, and 318 MB stayed once they
// were closed. What such bodies hold is bounded, and given back when they go.
TEST_F(LoopbackProgramTest, BodiesOneByteShortOnManyConnectionsKeepTheProgramSmall) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine: the resident size says nothing here";
#endif
  auto child = testing::start_mosk({"--stdio", "--config-dir", config().string()}, dir_.path(), log_file(),
                                   {{"MOSK_LOOPBACK_PORT", "0"}});
  const int v4 = listening_port("127.0.0.1");
  ASSERT_NE(v4, 0) << testing::read_text_file(log_file());
  ASSERT_EQ(testing::loopback_call(v4, false, {}).status, 200);
  auto resident = [&] {
    std::ifstream status("/proc/" + std::to_string(child.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return size_t{0};
  };
  const size_t before = resident();
  const std::string head = "POST /pin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(v4) +
                           "\r\nContent-Length: " + std::to_string(kMaxBody) + "\r\n\r\n";
  const std::string body(kMaxBody - 1, 'a');
  std::vector<testing::RawConnection> held;
  std::vector<size_t> sent;
  for (int i = 0; i < 300; ++i) {
    held.emplace_back(v4);
    ASSERT_TRUE(held.back().send(head));
    sent.push_back(0);
  }
  // Each sends what it can, until the program takes no more.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  auto moved_at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < give_up && std::chrono::steady_clock::now() - moved_at < 500ms) {
    bool moved = false;
    for (size_t i = 0; i < held.size(); ++i) {
      if (sent[i] == body.size()) continue;
      const size_t n = held[i].send_some(std::string_view(body).substr(sent[i]));
      sent[i] += n;
      moved = moved || n > 0;
    }
    if (moved) moved_at = std::chrono::steady_clock::now();
    else std::this_thread::sleep_for(5ms);
  }
  const size_t during = resident();
  EXPECT_LT(during, before + (size_t{96} << 20)) << "from " << before << " to " << during;
  EXPECT_EQ(testing::loopback_call(v4, false, {}).status, 200);
  held.clear();
  size_t after = resident();
  for (int i = 0; i < 100 && after > before + (size_t{16} << 20); ++i) {
    std::this_thread::sleep_for(50ms);
    after = resident();
  }
  EXPECT_LT(after, before + (size_t{16} << 20)) << "from " << before << " to " << after;
  child.close_input();
  child.wait();
}

}  // namespace
}  // namespace mosk::capture_server
