// The HTTP server under local clients that hold on to their connections:
// requests that never finish however often they send a byte, and one
// address opening more connections than its share. Bounded in count and
// time; loopback only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_server.h"
#include "platform/raw_http.h"

namespace mosk::platform {
namespace platform_http_server_test {

using namespace std::chrono_literals;
using testing::RawConnection;

class HeldConnections : public ::testing::Test {
 protected:
  void start(HttpLimits limits) {
    server_ = std::make_unique<HttpServer>(
        HttpServer::Routes{
            nullptr,
            nullptr,
            [](HttpRequest, HttpServer::Respond respond) { respond(HttpResponse{200, "text/plain", "served", {}}); },
            [](const HttpRequest&) { return HttpResponse{413, "text/plain", "too large", {}}; },
        },
        limits);
    port_ = server_->bind(0);
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  // One whole request on a new connection from `source`; its status, or 0
  // for none within the time.
  int request(const char* source = nullptr) {
    RawConnection c(port_, false, source);
    c.send("GET /x HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
    return testing::status_of(c.receive_response(3s));
  }

  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Seventy clients that trickle a byte now and then, in their headers or in
// a body, kept every slot of the server for good: each byte reset the idle
// timeout.
TEST_F(HeldConnections, ARequestNotInByItsDeadlineLosesItsConnection) {
  start(HttpLimits{.max_connections_per_address = 64, .request_deadline = 400ms});
  std::vector<RawConnection> slow;
  for (int i = 0; i < 70; ++i) {
    slow.emplace_back(port_);
    slow.back().send(i % 2 == 0 ? "GET / HTTP/1.1\r\n" + host()
                                : "POST / HTTP/1.1\r\n" + host() + "Content-Length: 1000\r\n\r\n{");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 100 && !done; ++round) {
      for (size_t i = 0; i < slow.size(); ++i) slow[i].send(i % 2 == 0 ? "X-Slow: 1\r\n" : "a");
      std::this_thread::sleep_for(50ms);
    }
  });
  // Once the deadline has passed for the first ones, a whole request finds
  // a slot.
  EXPECT_EQ(request(), 200);
  int closed = 0;
  for (auto& c : slow) closed += c.closed_by_server(3s);
  done = true;
  trickle.join();
  EXPECT_EQ(closed, 70);
}

// One client address takes no more than its share, so the others keep
// theirs, however many connections it opens.
TEST_F(HeldConnections, OneAddressHoldsNoMoreThanItsShare) {
  start(HttpLimits{});
  std::vector<RawConnection> held;
  for (int i = 0; i < 64; ++i) {
    held.emplace_back(port_);
    held.back().send("GET / HTTP/1.1\r\n" + host());
  }
  EXPECT_EQ(request("127.0.0.2"), 200);
  EXPECT_EQ(request("127.0.0.1"), 0);  // over its share: closed unanswered
  int refused = 0;
  for (auto& c : held) refused += c.closed_by_server(100ms);
  EXPECT_EQ(refused, 64 - static_cast<int>(HttpLimits{}.max_connections_per_address));
}

}  // namespace platform_http_server_test
}  // namespace mosk::platform
