#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/http_bridge.h"

namespace mosk::platform {
namespace {

// A bridge on a free loopback port whose calls echo what they received.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_ = std::make_unique<HttpBridge>(
        assets_,
        [](BridgeCall call, BridgeAnswer answer) {
          if (call.command == "fail") return answer(false, Json{{"tag", "Validation"}, {"message", "no"}});
          if (call.command == "later") {
            std::thread([answer] { answer(true, "late"); }).detach();
            return;
          }
          answer(true, Json{{"command", call.command}, {"window", call.window}, {"args", call.args}});
        },
        "secret-token");
    port_ = bridge_->bind(0);
    thread_ = std::thread([this] { bridge_->serve(); });
  }
  void TearDown() override {
    bridge_->stop();
    thread_.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Headers with_token(httplib::Headers h = {}) const {
    h.emplace("Authorization", "Bearer secret-token");
    return h;
  }

  assets::AssetProvider assets_ = assets::AssetProvider::embedded();
  std::unique_ptr<HttpBridge> bridge_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(Bridge, ServesTheAssetTableWithoutToken) {
  auto c = client();
  const std::string page = *assets_.get("/index.html");
  for (const char* path : {"/", "/library", "/index.html"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(res->body, page);
  }
  auto js = c.Get("/assets/index.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
}

TEST_F(Bridge, InvokeNeedsTheTokenAndAnswersAsTheLineBridgeDoes) {
  auto c = client();
  auto none = c.Post("/invoke/file_current_path", "{}", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  auto wrong = c.Post("/invoke/file_current_path", {{"X-Mosk-Token", "secret-tokem"}}, "{}", "application/json");
  EXPECT_EQ(wrong->status, 401);
  auto in_query = c.Post("/invoke/file_current_path?token=secret-token", "{}", "application/json");
  EXPECT_EQ(in_query->status, 401);  // only the event stream takes it in the address

  auto ok = c.Post("/invoke/file_current_path", with_token({{"X-Mosk-Window", "library"}}), R"({"a":[1,2]})",
                   "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(Json::parse(ok->body),
            (Json{{"ok", {{"command", "file_current_path"}, {"window", "library"}, {"args", {{"a", {1, 2}}}}}}}));

  auto empty = c.Post("/invoke/x", {{"X-Mosk-Token", "secret-token"}}, "", "application/json");
  EXPECT_EQ(Json::parse(empty->body)["ok"]["args"], Json::object());
  EXPECT_EQ(Json::parse(empty->body)["ok"]["window"], "main");

  auto failed = c.Post("/invoke/fail", with_token(), "{}", "application/json");
  EXPECT_EQ(Json::parse(failed->body), (Json{{"err", {{"tag", "Validation"}, {"message", "no"}}}}));
  auto late = c.Post("/invoke/later", with_token(), "{}", "application/json");
  EXPECT_EQ(Json::parse(late->body), (Json{{"ok", "late"}}));

  auto shell = c.Post("/invoke/plugin:app%7Cname", with_token(), "{}", "application/json");
  EXPECT_EQ(Json::parse(shell->body)["ok"]["command"], "plugin:app|name");
}

// One request written as given, and the response read until its
// Content-Length is complete.
std::string raw_exchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
      reply.append(buf, static_cast<size_t>(n));
      size_t end = reply.find("\r\n\r\n");
      size_t length = reply.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos &&
          reply.size() >= end + 4 + std::stoul(reply.substr(length + 16)))
        break;
    }
  }
  ::close(fd);
  return reply;
}

// What `curl -X POST` sends: no body and no Content-Length.
TEST_F(Bridge, PostWithoutBodyIsACallWithoutArguments) {
  std::string reply = raw_exchange(port_, "POST /invoke/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                              "\r\nAuthorization: Bearer secret-token\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"ok":{"command":"x","window":"main","args":{}}})"), std::string::npos) << reply;
}

TEST_F(Bridge, RefusesBadArguments) {
  auto c = client();
  for (std::string body : {std::string("[1]"), std::string("{"), std::string("\"x\""),
                           std::string(200, '[') + std::string(200, ']')}) {
    auto res = c.Post("/invoke/x", with_token(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body.substr(0, 10);
    EXPECT_TRUE(Json::parse(res->body).contains("err"));
  }
}

TEST_F(Bridge, RefusesOtherOriginsAndHosts) {
  auto c = client();
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  auto foreign = c.Post("/invoke/x", with_token({{"Origin", "http://evil.example"}}), "{}", "application/json");
  EXPECT_EQ(foreign->status, 403);
  auto null_origin = c.Post("/invoke/x", with_token({{"Origin", "null"}}), "{}", "application/json");
  EXPECT_EQ(null_origin->status, 403);
  auto other_port = c.Get("/", {{"Origin", "http://127.0.0.1:1"}});
  EXPECT_EQ(other_port->status, 403);
  auto cross_site = c.Get("/", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross_site->status, 403);
  auto preflight = c.Options("/invoke/x", {{"Origin", own}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight->status, 403);
  auto rebound = c.Get("/", {{"Host", "attacker.example:" + std::to_string(port_)}});
  EXPECT_EQ(rebound->status, 403);

  auto same = c.Post("/invoke/x", with_token({{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}), "{}",
                     "application/json");
  EXPECT_EQ(same->status, 200);
  EXPECT_FALSE(same->has_header("Access-Control-Allow-Origin"));
}

TEST_F(Bridge, EventsReachAStreamListener) {
  auto c = client();
  EXPECT_EQ(c.Get("/events")->status, 401);

  std::mutex m;
  std::condition_variable cv;
  std::string received;
  std::thread listener([&] {
    auto l = client();
    l.Get("/events?token=secret-token", [&](const char* data, size_t len) {
      std::lock_guard lock(m);
      received.append(data, len);
      cv.notify_all();
      return received.find("pins:updated") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.find(": connected") != std::string::npos; }));
  }
  bridge_->publish("pins:updated", Json{{"planId", "p1"}});
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5),
                            [&] { return received.find("\n\n", received.find("pins:updated")) != std::string::npos; }));
    EXPECT_NE(received.find("event: pins:updated\ndata: {\"planId\":\"p1\"}\n\n"), std::string::npos);
  }
  listener.join();
}

TEST_F(Bridge, StopEndsOpenEventStreams) {
  std::atomic<bool> connected{false};
  std::thread listener([&] {
    auto l = client();
    l.Get("/events", with_token(), [&](const char*, size_t) {
      connected = true;
      return true;
    });
  });
  for (int i = 0; i < 500 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(connected);
  bridge_->stop();
  listener.join();  // returns because the stream ended
}

}  // namespace
}  // namespace mosk::platform
