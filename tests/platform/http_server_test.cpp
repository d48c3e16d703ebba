// The HTTP server under local clients that hold on to their connections:
// requests that never finish however often they send a byte, idle
// connections filling every slot, a process of another user, and malformed
// requests. Bounded in count and time; loopback only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
  // "/hold" is answered only when the test lets go of it.
  void start(HttpLimits limits) {
    bind(limits);
    serve();
  }
  // Listening, connections waiting in the backlog until serve().
  void bind(HttpLimits limits) {
    server_ = std::make_unique<HttpServer>(
        HttpServer::Routes{
            nullptr,
            nullptr,
            [this](HttpRequest r, HttpServer::Respond respond) {
              ++handled_;
              if (r.path == "/hold") {
                std::lock_guard lock(mutex_);
                held_.push_back(respond);
                return;
              }
              respond(HttpResponse{200, "text/plain", "served", {}});
            },
            [](const HttpRequest&) { return HttpResponse{413, "text/plain", "too large", {}}; },
            [](int status, std::string_view why, const HttpRequest& r) {
              return HttpResponse{status,
                                  "text/plain",
                                  std::string(why),
                                  {{"X-Refused", r.method.empty() ? "-" : r.method},
                                   {"X-Origin", std::string(r.header("Origin").value_or("-"))}}};
            },
        },
        limits);
    port_ = server_->bind(0);
  }
  void serve() {
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    if (!server_) return;
    {
      std::lock_guard lock(mutex_);
      for (auto& respond : held_) respond(HttpResponse{200, "text/plain", "let go", {}});
    }
    server_->stop();
    if (thread_.joinable()) thread_.join();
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
  std::atomic<int> handled_{0};
  std::mutex mutex_;
  std::vector<HttpServer::Respond> held_;
};

// Seventy clients that trickle a byte now and then, in their headers or in
// a body, kept every slot of the server for good: each byte reset the idle
// timeout. Headers have a deadline of their own; a body must come at a
// least rate, so a byte now and then does not keep it going. Each is told
// 408 before its connection closes.
TEST_F(HeldConnections, ARequestNotInByItsDeadlineLosesItsConnection) {
  start(HttpLimits{.header_deadline = 400ms, .body_stall = 400ms});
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
  int told = 0, closed = 0;
  for (auto& c : slow) {
    told += testing::status_of(c.receive_response(3s)) == 408;
    closed += c.closed_by_server(3s);
  }
  done = true;
  trickle.join();
  EXPECT_EQ(told, 70);
  EXPECT_EQ(closed, 70);
}

// The headers have a deadline of their own, shorter than a body's time: a
// client whose headers are not in by then is cut, one whose headers came in
// time may take longer for its body.
TEST_F(HeldConnections, HeadersHaveAShorterDeadlineThanTheBody) {
  start(HttpLimits{.header_deadline = 200ms, .body_stall = 30s});
  RawConnection slow_head(port_), slow_body(port_);
  slow_head.send("GET /x HTTP/1.1\r\n" + host());
  slow_body.send("POST /x HTTP/1.1\r\n" + host() + "Connection: close\r\nContent-Length: 2\r\n\r\n{");
  EXPECT_TRUE(slow_head.closed_by_server(5s));
  slow_body.send("}");
  EXPECT_EQ(testing::status_of(slow_body.receive_response(5s)), 200);
}

// 32 connections from 127.0.0.1 that sent nothing, opened again whenever
// they were closed, kept every other client of that address out: the share
// of one address cannot tell the browser from the one holding it. Now every
// slot may be taken, and the connection that has waited longest without a
// whole request gives way to a new one.
TEST_F(HeldConnections, WhenTheSlotsRunOutTheLongestWaitingGivesWay) {
  start(HttpLimits{.max_connections = 8, .header_deadline = 60s, .body_stall = 60s});
  std::vector<RawConnection> idle;
  for (int i = 0; i < 8; ++i) {
    idle.emplace_back(port_);
    idle.back().send(i % 2 == 0 ? "" : "GET /x HTTP/1.1\r\n");
  }
  // Each kept open after its answer, owing its next request.
  std::vector<RawConnection> served;
  int answered = 0;
  for (int i = 0; i < 40; ++i) {
    served.emplace_back(port_);
    served.back().send("GET /x HTTP/1.1\r\n" + host() + "\r\n");
    answered += testing::status_of(served.back().receive_response(3s)) == 200;
  }
  EXPECT_EQ(answered, 40);
  int closed = 0;
  for (auto& c : idle) closed += c.closed_by_server(3s);
  EXPECT_EQ(closed, 8);
}

// A slot whose request is in is never taken: with every slot waiting for
// its answer, a new connection is closed unanswered, and the server says so
// in its log only now and then however often it happens.
TEST_F(HeldConnections, ASlotWithItsRequestInIsKeptAndTheLimitIsLoggedSparingly) {
  start(HttpLimits{.max_connections = 4});
  std::vector<RawConnection> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.emplace_back(port_);
    waiting.back().send("GET /hold HTTP/1.1\r\n" + host() + "\r\n");
  }
  for (int i = 0; i < 500 && handled_ < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(handled_, 4);
  ::testing::internal::CaptureStderr();
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    RawConnection c(port_);
    c.send("GET /x HTTP/1.1\r\n" + host() + "\r\n");
    refused += c.closed_by_server(3s);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, 200);
  size_t lines = 0;
  for (size_t at = log.find("[http] Server reached connection limit"); at != std::string::npos;
       at = log.find("[http] Server reached connection limit", at + 1))
    ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2u) << log;
  // The waiting ones still get their answers.
  {
    std::lock_guard lock(mutex_);
    for (auto& respond : held_) respond(HttpResponse{200, "text/plain", "let go", {}});
    held_.clear();
  }
  for (auto& c : waiting) EXPECT_EQ(testing::status_of(c.receive_response(3s)), 200);
}

// A process of another user is closed before a byte of it is read, also
// when it holds idle connections; the program's own user is served.
TEST_F(HeldConnections, AnotherUsersConnectionsAreClosedUnread) {
  start(HttpLimits{});
  const auto visit =
      testing::visit_as_another_user(port_, false, "GET /x HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n", 8);
  if (!visit.ran) GTEST_SKIP() << "being another user needs root";
  EXPECT_TRUE(visit.closed);
  EXPECT_EQ(visit.received, 0);
  EXPECT_EQ(visit.idle_closed, 8);
  EXPECT_EQ(handled_, 0);
  EXPECT_EQ(request(), 200);
}

// Run as root, a connection of another user whose socket was closed before
// the server took it was served: the closed socket, waiting out its time, is
// listed as root's, the program's own. A peer socket that no process holds
// any more has no known owner, and its connection is closed unread.
TEST_F(HeldConnections, AConnectionWhosePeerSocketIsClosedIsClosedUnread) {
  bind(HttpLimits{});
  const std::string get = "GET /x HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n";
  for (int i = 0; i < 3; ++i)
    if (!testing::send_and_close_as_another_user(port_, get)) GTEST_SKIP() << "being another user needs root";
  serve();
  EXPECT_EQ(request(), 200);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(handled_, 1);
}

TEST(LoopbackPeerOwner, NamesTheUserAtTheOtherEnd) {
  int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len), 0);
  RawConnection c(ntohs(a.sin_port));
  ASSERT_TRUE(c.connected());
  int accepted = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(loopback_peer_owner(accepted), ::geteuid());
  ::close(accepted);
  EXPECT_EQ(loopback_peer_owner(listening), std::nullopt);  // no peer
  ::close(listening);
}

// What the server turns down itself goes through the routes' refusal, with
// its headers, and ends the connection.
TEST_F(HeldConnections, RequestsTheServerCannotTakeAreAnsweredByTheRoutes) {
  start(HttpLimits{});
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* method;
    const char* origin = "-";  // what the routes were told of the request's Origin
  };
  const std::string big(40 * 1024, 'a');
  const std::string origin = "Origin: chrome-extension://o\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::vector<Case> cases = {
      {"headers over the limit", "GET /x HTTP/1.1\r\n" + host() + "X-Big: " + big + "\r\n\r\n", 431, "-"},
      {"a request line over the limit", "GET /" + big + " HTTP/1.1\r\n\r\n", 414, "-"},
      {"another HTTP version", "GET /x HTTP/2.0\r\n" + host() + "\r\n", 505, "GET"},
      {"no version", "GET /x\r\n" + host() + "\r\n", 400, "-"},
      {"a header without its colon", "GET /x HTTP/1.1\r\n" + host() + "Broken\r\n\r\n", 400, "GET"},
      {"a folded header", "GET /x HTTP/1.1\r\n" + host() + "X-A: 1\r\n  2\r\n\r\n", 400, "GET"},
      {"two lengths", "POST /x HTTP/1.1\r\n" + host() + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n{}", 400, "POST"},
      {"a length and chunks",
       "POST /x HTTP/1.1\r\n" + host() + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, "POST"},
      {"another coding", "POST /x HTTP/1.1\r\n" + host() + "Transfer-Encoding: gzip\r\n\r\n", 501, "POST"},
      {"a bad chunk size", "POST /x HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "POST"},
      {"a chunk without its end", "POST /x HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}XX", 400,
       "POST"},
      // Framing that HTTP/1.1 refuses.
      {"chunked twice in two lines", "POST /x HTTP/1.1\r\n" + host() + chunked + chunked + "\r\n2\r\n{}\r\n0\r\n\r\n",
       400, "POST"},
      {"chunked twice in one line",
       "POST /x HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400, "POST"},
      {"two Host lines", "GET /x HTTP/1.1\r\n" + host() + host() + "\r\n", 400, "GET"},
      {"two Host lines in HTTP/1.0", "GET /x HTTP/1.0\r\n" + host() + host() + "\r\n", 400, "GET"},
      {"no Host in HTTP/1.1", "GET /x HTTP/1.1\r\n\r\n", 400, "GET"},
      {"a chunk-size line over its limit in one read",
       "POST /x HTTP/1.1\r\n" + host() + chunked + "\r\n2;" + std::string(1100, 'e') + "\r\n{}\r\n0\r\n\r\n", 400,
       "POST"},
      // Refused before the headers were taken apart: the routes still learn
      // the Origin from the lines already read.
      {"headers over the limit after the Origin", "GET /x HTTP/1.1\r\n" + host() + origin + "X-Big: " + big + "\r\n\r\n",
       431, "-", "chrome-extension://o"},
      {"a request line over the limit before the Origin",
       "GET /" + std::string(33 * 1024, 'a') + " HTTP/1.1\r\n" + host() + origin + "\r\n", 414, "-",
       "chrome-extension://o"},
      {"a malformed line before the Origin", "GET /x HTTP/1.1\r\n" + host() + "Broken\r\n" + origin + "\r\n", 400, "GET",
       "chrome-extension://o"},
      {"a malformed request line before the Origin", "GET /x\r\n" + host() + origin + "\r\n", 400, "-",
       "chrome-extension://o"},
  };
  for (const auto& k : cases) {
    RawConnection c(port_);
    c.send(k.bytes);
    const std::string reply = c.receive_response();
    EXPECT_EQ(testing::status_of(reply), k.status) << k.what << "\n" << reply;
    EXPECT_NE(reply.find("\r\nX-Refused: " + std::string(k.method) + "\r\n"), std::string::npos) << k.what << reply;
    EXPECT_NE(reply.find("\r\nX-Origin: " + std::string(k.origin) + "\r\n"), std::string::npos) << k.what << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << k.what;
    EXPECT_TRUE(c.closed_by_server(3s)) << k.what;
  }
  EXPECT_EQ(handled_, 0);
  // HTTP/1.0 may leave out the Host: that is for the routes to judge.
  RawConnection old(port_);
  old.send("GET /x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(testing::status_of(old.receive_response()), 200);
}

// Kept alive, one connection carries request after request, also sent
// together; HEAD gets the head alone; a body in chunks arrives whole.
TEST_F(HeldConnections, OneConnectionCarriesRequestAfterRequest) {
  start(HttpLimits{});
  RawConnection c(port_);
  c.send("GET /a HTTP/1.1\r\n" + host() + "\r\nHEAD /b HTTP/1.1\r\n" + host() +
         "\r\nPOST /c HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
  std::string got = c.receive([](const std::string& g) {
    size_t n = 0;
    for (size_t at = g.find("HTTP/1.1 200"); at != std::string::npos; at = g.find("HTTP/1.1 200", at + 1)) ++n;
    return n == 3 && g.ends_with("served");
  });
  size_t bodies = 0;
  for (size_t at = got.find("\r\n\r\nserved"); at != std::string::npos; at = got.find("\r\n\r\nserved", at + 1)) ++bodies;
  EXPECT_EQ(bodies, 2u) << got;  // none for the HEAD
  EXPECT_EQ(got.find("Connection: close"), std::string::npos);
  EXPECT_EQ(handled_, 3);
}

// An answer that cannot go out (its client reset the connection while the
// handler worked) says so to whoever gave it; one that goes out does not.
TEST_F(HeldConnections, AnAnswerThatCannotBeSentSaysSo) {
  start(HttpLimits{});
  RawConnection gone(port_), stays(port_);
  gone.send("GET /hold HTTP/1.1\r\n" + host() + "\r\n");
  stays.send("GET /hold HTTP/1.1\r\n" + host() + "\r\n");
  for (int i = 0; i < 1000 && handled_ < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(handled_, 2);
  std::vector<HttpServer::Respond> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  gone.reset();
  auto failures = std::make_shared<std::vector<std::string>>();
  auto failures_mutex = std::make_shared<std::mutex>();
  for (auto& respond : held) {
    HttpResponse r{200, "text/plain", "late", {}};
    r.send_failed = [failures, failures_mutex](std::string_view why) {
      std::lock_guard lock(*failures_mutex);
      failures->emplace_back(why);
    };
    respond(std::move(r));
  }
  EXPECT_EQ(testing::body_of(stays.receive_response(3s)), "late");
  server_->stop();  // what was still owed is settled by now
  thread_.join();
  server_.reset();
  std::lock_guard lock(*failures_mutex);
  ASSERT_EQ(failures->size(), 1u) << ::testing::PrintToString(*failures);
  EXPECT_FALSE(failures->front().empty());
}

// A whole request followed at once by the client's end of sending (`nc -N`,
// the request and the end in one segment) was dropped unanswered: the end
// was seen before the request was looked at. Whole requests are answered,
// then the connection ends; an unfinished one is not answered.
TEST_F(HeldConnections, AHalfCloseAfterWholeRequestsHasThemAnswered) {
  start(HttpLimits{});
  const std::string get = "GET /a HTTP/1.1\r\n" + host() + "\r\n";
  const std::string post = "POST /c HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n{}";
  struct Case {
    const char* what;
    std::string bytes;
    size_t answers;
  };
  const std::vector<Case> cases = {
      {"one request", get, 1},
      {"a request with its body", post, 1},
      {"pipelined requests", get + "GET /b HTTP/1.1\r\n" + host() + "\r\n" + post +
                                 "POST /d HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       4},
      {"a whole request, then an unfinished one", get + "GET /b HTTP/1.1\r\n" + host(), 1},
      {"a body short of its length", "POST /c HTTP/1.1\r\n" + host() + "Content-Length: 3\r\n\r\n{}", 0},
  };
  int expected_handled = 0;
  for (const auto& k : cases) {
    for (int round = 0; round < 5; ++round) {
      RawConnection c(port_);
      ASSERT_TRUE(c.send_then_finish(k.bytes)) << k.what;
      const std::string got = c.receive_until_closed(5s);
      const auto answers = testing::responses_in(got);
      ASSERT_EQ(answers.size(), k.answers) << k.what << "\n" << got;
      std::string joined;
      for (const auto& a : answers) joined += a;
      EXPECT_EQ(joined, got) << k.what;  // nothing else, and the connection ended
      for (const auto& a : answers) EXPECT_EQ(testing::status_of(a), 200) << k.what << "\n" << a;
      if (!answers.empty()) {
        EXPECT_NE(answers.back().find("\r\nConnection: close\r\n"), std::string::npos) << k.what;
        for (size_t i = 0; i + 1 < answers.size(); ++i)
          EXPECT_EQ(answers[i].find("Connection: close"), std::string::npos) << k.what;
      }
      expected_handled += static_cast<int>(k.answers);
    }
  }
  EXPECT_EQ(handled_, expected_handled);
}

// 300 connections that each held a 2 MiB body one byte short took the
// program from 60 MB to 372 MB. What the bodies being read hold is bounded
// across connections: a body that finds no room waits unread (the client is
// held back by its socket) and is read, whole, once room frees.
TEST_F(HeldConnections, BodiesBeingReadHoldNoMoreThanTheirBoundInAll) {
  const size_t body = size_t{1} << 20, bound = 4 * body;
  start(HttpLimits{.header_deadline = 30s, .body_stall = 60s, .max_body = body, .bodies_memory = bound});
  constexpr int kClients = 24;
  const std::string payload(body, 'b');
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      RawConnection c(port_);
      // Sends until the server stops reading: the rest waits in the sockets.
      c.send("POST /x HTTP/1.1\r\n" + host() + "Connection: close\r\nContent-Length: " + std::to_string(body) +
             "\r\n\r\n" + payload.substr(0, body - 1));
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return go; });
      lock.unlock();
      c.send(payload.substr(body - 1));
      answered += testing::status_of(c.receive_response(30s)) == 200;
    });
  }
  // The bound fills and stays full while every body is one byte short.
  for (int i = 0; i < 1000 && server_->body_memory().held < bound; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_->body_memory().held, bound);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server_->body_memory().most, bound);
  EXPECT_EQ(handled_, 0);
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  // Each waiting body is read once one before it is in.
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(handled_, kClients);
  EXPECT_EQ(server_->body_memory().most, bound);
  EXPECT_EQ(server_->body_memory().held, 0u);
}

// Bodies that never come whole give back what they held when their
// connections end: the client's close or the deadline.
TEST_F(HeldConnections, BodiesThatNeverComeWholeGiveBackWhatTheyHeld) {
  const size_t body = size_t{1} << 20;
  start(HttpLimits{.body_stall = 500ms, .max_body = body, .bodies_memory = 8 * body});
  const std::string head = "POST /x HTTP/1.1\r\n" + host() + "Content-Length: " + std::to_string(body) + "\r\n\r\n";
  {
    std::vector<RawConnection> gone;
    for (int i = 0; i < 4; ++i) {
      gone.emplace_back(port_);
      gone.back().send(head + "{");
    }
    for (int i = 0; i < 500 && server_->body_memory().held < 4 * body; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->body_memory().held, 4 * body);
  }
  for (int i = 0; i < 500 && server_->body_memory().held > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_->body_memory().held, 0u);
  std::vector<RawConnection> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.emplace_back(port_);
    stalled.back().send(head + "{");
  }
  for (auto& c : stalled) EXPECT_TRUE(c.closed_by_server(5s));
  EXPECT_EQ(server_->body_memory().held, 0u);
  EXPECT_EQ(handled_, 0);
}

}  // namespace platform_http_server_test
}  // namespace mosk::platform
