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
#include <vector>

#include "platform/http_bridge.h"
#include "platform/raw_http.h"

namespace mosk::platform {
namespace platform_http_bridge_test {

// A bridge on a free loopback port whose calls echo what they received.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(HttpLimits limits) {
    bridge_ = std::make_unique<HttpBridge>(
        assets_,
        [this](BridgeCall call, BridgeAnswer answer) {
          ++commands_run_;
          if (call.command == "fail") return answer(false, Json{{"tag", "Validation"}, {"message", "no"}});
          if (call.command == "size") return answer(true, call.args["blob"].get_ref<const std::string&>().size());
          if (call.command == "later") {
            std::thread([answer] { answer(true, "late"); }).detach();
            return;
          }
          answer(true, Json{{"command", call.command}, {"window", call.window}, {"args", call.args}});
        },
        "secret-token", limits);
    port_ = bridge_->bind(0);
    thread_ = std::thread([this] { bridge_->serve(); });
  }
  void TearDown() override {
    bridge_->stop();
    thread_.join();
  }
  std::string head(const std::string& method, const std::string& path, const std::string& more = "") const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nAuthorization: Bearer secret-token\r\n" + more;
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
  std::atomic<int> commands_run_{0};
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

// A GET of a call's address was answered with the page and 200, as if the
// call had succeeded.
TEST_F(Bridge, AnyOtherMethodOnACallsAddressIs405) {
  auto c = client();
  for (const char* path : {"/invoke/file_current_path", "/invoke/", "/invoke"}) {
    auto got = c.Get(path, with_token());
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, 405) << path;
    EXPECT_EQ(got->get_header_value("Allow"), "POST") << path;
    EXPECT_EQ(c.Put(path, with_token(), "{}", "application/json")->status, 405) << path;
  }
  EXPECT_EQ(c.Head("/invoke/x", with_token())->status, 405);
  EXPECT_EQ(commands_run_, 0);
  EXPECT_EQ(c.Get("/invoke/x")->status, 401);  // the token is still checked first
}

// What `curl -X POST` sends: no body and no Content-Length.
TEST_F(Bridge, PostWithoutBodyIsACallWithoutArguments) {
  testing::RawConnection c(port_);
  c.send(head("POST", "/invoke/x") + "\r\n");
  std::string reply = c.receive_response();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"ok":{"command":"x","window":"main","args":{}}})"), std::string::npos) << reply;
}

// A body shorter than its Content-Length (the client gave up, or was cut
// off) ran the command with what had arrived; one over the limit ran it with
// nothing. Neither reaches a command now.
TEST_F(Bridge, IncompleteOrOversizedBodiesRunNoCommand) {
  TearDown();
  start(HttpLimits{.idle_timeout_seconds = 1});
  const std::string whole = R"({"key":"theme","value":"1"})";
  {
    // The client goes away mid-body.
    testing::RawConnection c(port_);
    c.send(head("POST", "/invoke/settings_set", "Content-Length: 100\r\n\r\n") + whole);
  }
  {
    // The client ends its sending mid-body: closed, unanswered.
    testing::RawConnection c(port_);
    c.send(head("POST", "/invoke/settings_set", "Content-Length: 100\r\n\r\n") + whole);
    c.finish_sending();
    auto began = std::chrono::steady_clock::now();
    std::string reply = c.receive_until_closed(std::chrono::seconds(10));
    EXPECT_EQ(reply, "");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(9));
  }
  {
    testing::RawConnection c(port_);
    c.send(head("POST", "/invoke/settings_set", "Content-Length: 200000000\r\n\r\n") + whole);
    std::string reply = c.receive_response();
    EXPECT_EQ(testing::status_of(reply), 413) << reply;
    EXPECT_EQ(Json::parse(testing::body_of(reply)), (Json{{"err", "invalid call: the arguments are too large"}}));
  }
  EXPECT_EQ(commands_run_, 0);
  // A whole body still runs its command on the same server.
  auto ok = client().Post("/invoke/x", with_token(), whole, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(commands_run_, 1);
}

// A call of the head, `Content-Length: size` and a blob that makes the
// arguments that long.
std::string blob_args(size_t size) {
  const std::string open = R"({"blob":")", close = R"("})";
  return open + std::string(size - open.size() - close.size(), 'b') + close;
}

// Four large calls at once: the body room takes one at a time, so the last
// waited, parked, while the others were read, and that wait counted against
// its deadline: it was cut with no answer far inside the bound. Waiting for
// room costs nothing, and a body that keeps arriving is read to its end.
TEST_F(Bridge, LargeCallsWaitingForRoomAreAllAnswered) {
  TearDown();
  const size_t body = size_t{6} << 20, piece = size_t{128} << 10;
  start(HttpLimits{.body_stall = std::chrono::seconds(1), .max_body = body, .bodies_memory = body});
  const std::string args = blob_args(body);
  std::vector<std::thread> callers;
  std::vector<std::string> replies(4);
  for (auto& reply : replies) {
    callers.emplace_back([&] {
      testing::RawConnection c(port_);
      if (!c.send(head("POST", "/invoke/size", "Content-Length: " + std::to_string(body) + "\r\n\r\n"))) return;
      // Steadily, as a client that reads its arguments from somewhere sends.
      for (size_t at = 0; at < args.size(); at += piece) {
        if (!c.send(std::string_view(args).substr(at, piece))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      reply = c.receive_response(std::chrono::seconds(20));
    });
  }
  for (auto& t : callers) t.join();
  for (const auto& reply : replies) {
    EXPECT_EQ(testing::status_of(reply), 200) << reply.substr(0, 300);
    EXPECT_EQ(testing::body_of(reply), R"({"ok":)" + std::to_string(body - 11) + "}");
  }
  EXPECT_EQ(commands_run_, 4);
}

// A call whose body keeps coming is never cut, however long it takes in
// all (here six times the time a body may go without a byte); one whose
// body stops coming is answered 408 before its connection closes.
TEST_F(Bridge, ACallIsCutOnlyWhenItsBodyStopsComing) {
  TearDown();
  start(HttpLimits{.body_stall = std::chrono::milliseconds(500)});
  const size_t piece = 16 << 10;
  const std::string args = blob_args(30 * piece);
  testing::RawConnection steady(port_), stalled(port_);
  ASSERT_TRUE(stalled.send(head("POST", "/invoke/x", "Content-Length: 100\r\n\r\n") + R"({"blob":")"));
  ASSERT_TRUE(steady.send(head("POST", "/invoke/size", "Content-Length: " + std::to_string(args.size()) + "\r\n\r\n")));
  for (size_t at = 0; at < args.size(); at += piece) {
    ASSERT_TRUE(steady.send(std::string_view(args).substr(at, piece))) << at;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string done = steady.receive_response();
  EXPECT_EQ(testing::status_of(done), 200) << done;
  EXPECT_EQ(testing::body_of(done), R"({"ok":)" + std::to_string(args.size() - 11) + "}");

  const std::string cut = stalled.receive_response();
  EXPECT_EQ(testing::status_of(cut), 408) << cut;
  EXPECT_TRUE(Json::parse(testing::body_of(cut)).contains("err")) << cut;
  EXPECT_NE(cut.find("\r\nConnection: close\r\n"), std::string::npos) << cut;
  EXPECT_TRUE(stalled.closed_by_server());
  EXPECT_EQ(commands_run_, 1);
}

// Any request but a call was read whole, body and all, before its answer:
// eight requests for a missing page with 128 MiB bodies each took the
// program past a gigabyte. What the headers decide is answered at once, the
// body unread, and the connection closed; only a token holder's call sends
// a body.
TEST_F(Bridge, OnlyATokenHoldersCallIsReadPastItsHeaders) {
  const std::string big = "Content-Length: 100000000\r\n";
  const std::string no_token = "POST /invoke/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + big;
  struct Case {
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {head("POST", "/missing", big), 404},
      {head("PUT", "/index.html", big), 404},
      {head("DELETE", "/", big), 404},
      {head("GET", "/index.html", big), 413},
      {head("GET", "/index.html", "Transfer-Encoding: chunked\r\n"), 413},
      {head("POST", "/events", big), 404},
      {head("PUT", "/invoke/x", big), 405},
      {head("POST", "/invoke/", big), 404},
      {no_token, 401},
  };
  for (int round = 0; round < 8; ++round) {
    for (const auto& k : cases) {
      testing::RawConnection c(port_);
      c.send(k.head + "\r\n" + std::string(1000, 'x'));
      const std::string reply = c.receive_response();
      ASSERT_EQ(testing::status_of(reply), k.status) << k.head << reply;
      EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << k.head;
      EXPECT_TRUE(c.closed_by_server()) << k.head;
    }
  }
  EXPECT_EQ(commands_run_, 0);
  // A token holder's call still sends its body, a large one too.
  testing::RawConnection call(port_);
  const std::string args = R"({"blob":")" + std::string(size_t{4} << 20, 'b') + R"("})";
  call.send(head("POST", "/invoke/x", "Content-Length: " + std::to_string(args.size()) + "\r\n\r\n") + args);
  EXPECT_EQ(testing::status_of(call.receive_response(std::chrono::seconds(20))), 200);
  EXPECT_EQ(commands_run_, 1);
  // A read without a body is served as before.
  testing::RawConnection page(port_);
  page.send(head("GET", "/index.html", "Content-Length: 0\r\n\r\n"));
  EXPECT_EQ(testing::status_of(page.receive_response()), 200);
}

// 32 idle connections from 127.0.0.1 shut every other client of the
// bridge out, another user's as well as the user's own.
TEST_F(Bridge, IdleConnectionsOfAnyUserLeaveCallsServed) {
  std::vector<testing::RawConnection> idle;
  for (int i = 0; i < 32; ++i) idle.emplace_back(port_);
  const auto visit = testing::visit_as_another_user(port_, false, head("POST", "/invoke/x", "Content-Length: 2\r\n\r\n{}"), 32);
  int answered = 0;
  for (int i = 0; i < 40; ++i) {
    testing::RawConnection c(port_);
    c.send(head("POST", "/invoke/x", "Content-Length: 2\r\n\r\n{}"));
    answered += testing::status_of(c.receive_response()) == 200;
  }
  EXPECT_EQ(answered, 40);
  if (!visit.ran) GTEST_SKIP() << "being another user needs root";
  EXPECT_EQ(visit.received, 0);
  EXPECT_TRUE(visit.closed);
  EXPECT_EQ(visit.idle_closed, 32);
  EXPECT_EQ(commands_run_, 40);
}

// Without a Content-Length the size is known only at the end of the body.
TEST_F(Bridge, AChunkedBodyOverTheLimitRunsNoCommand) {
  TearDown();
  start(HttpLimits{.max_body = 64});
  auto chunk = [](const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n";
  };
  testing::RawConnection c(port_);
  c.send(head("POST", "/invoke/x", "Transfer-Encoding: chunked\r\n\r\n") + chunk(R"({"a":")" + std::string(40, 'x')) +
         chunk(std::string(40, 'y') + R"("})") + "0\r\n\r\n");
  std::string reply = c.receive_response();
  EXPECT_EQ(testing::status_of(reply), 413) << reply;
  testing::RawConnection small(port_);
  small.send(head("POST", "/invoke/x", "Transfer-Encoding: chunked\r\n\r\n") + chunk(R"({"a":1})") + "0\r\n\r\n");
  reply = small.receive_response();
  EXPECT_EQ(testing::status_of(reply), 200) << reply;
  EXPECT_EQ(commands_run_, 1);
}

// A token holder's call followed at once by the client's end of sending
// (`nc -N`: the request and the end in one segment) was answered 3 times in
// 5. Each whole call is answered, in the order sent, then the connection
// ends.
TEST_F(Bridge, CallsFollowedAtOnceByTheClientsEndAreAnswered) {
  const std::string call = head("POST", "/invoke/x", "Content-Length: 2\r\n\r\n{}");
  for (int round = 0; round < 10; ++round) {
    testing::RawConnection c(port_);
    ASSERT_TRUE(c.send_then_finish(call));
    const auto answers = testing::responses_in(c.receive_until_closed());
    ASSERT_EQ(answers.size(), 1u) << round;
    EXPECT_EQ(testing::body_of(answers[0]), R"({"ok":{"command":"x","window":"main","args":{}}})");
  }
  testing::RawConnection c(port_);
  ASSERT_TRUE(c.send_then_finish(head("POST", "/invoke/a", "Content-Length: 2\r\n\r\n{}") +
                                 head("POST", "/invoke/later", "\r\n") + head("GET", "/index.html", "\r\n") +
                                 head("POST", "/invoke/b", "Content-Length: 7\r\n\r\n{\"n\":1}")));
  const std::string got = c.receive_until_closed();
  const auto answers = testing::responses_in(got);
  ASSERT_EQ(answers.size(), 4u) << got;
  EXPECT_EQ(Json::parse(testing::body_of(answers[0]))["ok"]["command"], "a");
  EXPECT_EQ(testing::body_of(answers[1]), R"({"ok":"late"})");
  EXPECT_EQ(testing::body_of(answers[2]), *assets_.get("/index.html"));
  EXPECT_EQ(Json::parse(testing::body_of(answers[3]))["ok"]["args"], (Json{{"n", 1}}));
  EXPECT_NE(answers[3].find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(commands_run_, 13);
}

// Framing that HTTP/1.1 refuses reached the screen, or a command: chunked
// applied twice, two Host lines, no Host, a chunk-size line longer than the
// server takes when it came in one read. Each is refused 400 in the bridge's
// own form, and no command runs.
TEST_F(Bridge, FramingThatHttpRefusesRunsNoCommand) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string token = "Authorization: Bearer secret-token\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string body = "2\r\n{}\r\n0\r\n\r\n";
  const std::vector<std::string> cases = {
      "POST /invoke/x HTTP/1.1\r\n" + host + token + chunked + chunked + "\r\n" + body,
      "POST /invoke/x HTTP/1.1\r\n" + host + token + "Transfer-Encoding: chunked, chunked\r\n\r\n" + body,
      "POST /invoke/x HTTP/1.1\r\n" + host + host + token + "Content-Length: 2\r\n\r\n{}",
      "POST /invoke/x HTTP/1.1\r\n" + token + "Content-Length: 2\r\n\r\n{}",
      "POST /invoke/x HTTP/1.1\r\n" + host + token + chunked + "\r\n2;" + std::string(1100, 'e') + "\r\n{}\r\n0\r\n\r\n",
  };
  for (const auto& bytes : cases) {
    testing::RawConnection c(port_);
    c.send(bytes);
    const std::string reply = c.receive_response();
    EXPECT_EQ(testing::status_of(reply), 400) << bytes.substr(0, 200) << "\n" << reply;
    EXPECT_EQ(reply.find("application/json") != std::string::npos, true) << reply;
    EXPECT_TRUE(Json::parse(testing::body_of(reply)).contains("err")) << reply;
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_EQ(commands_run_, 0);
}

// A request for many ranges of one asset made the server build every part.
TEST_F(Bridge, AssetsAreAlwaysSentWhole) {
  std::string ranges = "bytes=0-0";
  for (int i = 1; i < 2000; ++i) ranges += ",0-" + std::to_string(i);
  auto res = client().Get("/index.html", {{"Range", ranges}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, *assets_.get("/index.html"));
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

// A host name knows no letter case, so "LOCALHOST:PORT" names this server
// as "localhost:PORT" does; the port is always needed, and must be this one.
TEST_F(Bridge, TheHostNamesTheLoopbackInAnyLetterCaseWithThePort) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"LOCALHOST:" + port, 200},
      {"LocalHost:" + port, 200}, {"[::1]:" + port, 200},     {"127.0.0.1", 403},
      {"localhost", 403},         {"localhost:1", 403},       {"localhost:" + port + "0", 403},
      {"localhost.:" + port, 403}, {"xlocalhost:" + port, 403},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto r = c.Post("/invoke/x", with_token({{"Host", k.host}}), "{}", "application/json");
    ASSERT_TRUE(r) << k.host;
    EXPECT_EQ(r->status, k.status) << k.host;
  }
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
