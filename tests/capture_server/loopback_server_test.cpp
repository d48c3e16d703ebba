// The loopback capture server on both loopback addresses, driven over real
// sockets: /ping, the capture routes into the library, exact targets, the
// Host and Origin screen, the body limit, a stalled client, and binding
// when one address is taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "capture_server/loopback_client.h"
#include "capture_server/server.h"
#include "library/signed_in.h"
#include "library/user_library.h"
#include "support/project_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/thread_names.h"
#include "util/unicode.h"

namespace mosk::capture_server {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackReply;
using testing::LoopbackRequest;
using Rows = std::vector<std::vector<std::string>>;

// Runs both loopback listeners on one shared Loopback for each test. Requests go out over real
// sockets through call() or post(), and the effects are read back from the stored pins and the
// recorded events. Index 0 of servers_ is the IPv4 listener and index 1 the IPv6 one, an order
// call() relies on.
class LoopbackTest : public testing::SignedInTest {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    // Port 0 lets the system choose, so the two listeners need not share a number and tests have
    // to ask each server for its port(). Only the start-up is captured: gtest allows one stderr
    // capture at a time, and some tests open their own later.
    servers_ = start_servers(loopback_, 0);
    log_ = ::testing::internal::GetCapturedStderr();
    // A fatal failure in SetUp keeps gtest from running the test body, so bodies can index
    // servers_[0] and servers_[1] without checking.
    ASSERT_EQ(servers_.size(), 2u) << log_;
  }
  void TearDown() override {
    // Background work started by captures ends first, while the servers and the library it may use
    // are still there.
    loopback_.wait_for_backfill();
    servers_.clear();
  }
  // A default request is GET /ping, so call({}) is the shortest health check. The braces elsewhere
  // fill method, target, body, extra header lines and a Host value, where an empty Host means the
  // server's own address.
  LoopbackReply call(LoopbackRequest r, bool ipv6 = false) {
    return testing::loopback_call(servers_[ipv6 ? 1 : 0]->port(), ipv6, r);
  }
  LoopbackReply post(const std::string& target, const std::string& body, std::vector<std::string> headers = {}) {
    return call({"POST", target, body, std::move(headers), ""});
  }
  void write_config(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the next request is made. Binary mode keeps line ends as written.
    std::ofstream(config_dir() / name, std::ios::binary) << text;
  }
  Rows pins_stored() {
    // Null columns come back as "-", so a missing value can be told from an empty one. The query
    // sets no order: callers must sort the rows or only count them.
    return library::with_library_or_inbox(states().library, [&](db::Connection& c) {
      return testing::rows(c, "SELECT kind, ifnull(url, '-'), ifnull(title, '-'), ifnull(image_url, '-'), data FROM pins");
    });
  }
  size_t updates() {
    size_t n = 0;
    for (const auto& e : events()) n += e.event == "pins:updated";
    return n;
  }

  // Declared before servers_ so that it is destroyed after them, since the servers are built on
  // it. The last argument is the pairing handler, which these tests leave out.
  Loopback loopback_{states().library, shell(), nullptr};
  std::vector<std::unique_ptr<LoopbackServer>> servers_;
  std::string log_;
};

TEST_F(LoopbackTest, PingOnBothAddressesFollowsSettingsAndLanguage) {
  EXPECT_NE(log_.find("[pins] loopback server listening on http://127.0.0.1:"), std::string::npos) << log_;
  EXPECT_NE(log_.find("[pins] loopback server listening on http://[::1]:"), std::string::npos) << log_;
  struct Case {
    std::optional<std::string> lang;
    std::string settings, lang_out, theme, accent;
  };
  // The language is trimmed (" nb \n" gives "nb"), and a value that is not accepted, such as
  // eleven letters or "nb_NO" with its underscore, falls back to "en". Of the themes here only
  // "studio" comes out dark; the unknown "other" is light. "Coral" is answered in lower case.
  const Case cases[] = {
      {std::nullopt, "{}", "en", "light", "coral"},
      {" nb \n", R"({"theme": "studio", "accent_palette": "sage"})", "nb", "dark", "sage"},
      {"pt-BR", R"({"theme": "daylight", "accent_palette": "Coral"})", "pt-BR", "light", "coral"},
      {"abcdefghijk", R"({"theme": "other", "accent_palette": "terracotta"})", "en", "light", "terracotta"},
      {"nb_NO", "{}", "en", "light", "coral"},
  };
  for (const auto& c : cases) {
    // Clears the file left by the previous case, so that a case without a language really has
    // none. Removing a file that does not exist is no error here.
    std::filesystem::remove(config_dir() / "lang.txt");
    if (c.lang) write_config("lang.txt", *c.lang);
    write_config("settings.json", c.settings);
    // Both addresses are asked straight after the files change, so an answer remembered from the
    // previous case would fail the comparison.
    for (bool v6 : {false, true}) {
      auto r = call({}, v6);
      ASSERT_EQ(r.status, 200) << r.head;
      // Compared as text, not as parsed JSON: the keys must come in alphabetical order without
      // spaces. The version is written out, so this line changes along with the version the server
      // reports.
      EXPECT_EQ(r.text, R"({"accent":")" + c.accent + R"(","app":"mosk-desktop","lang":")" + c.lang_out +
                            R"(","ok":true,"theme":")" + c.theme + R"(","version":"0.7.3"})");
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.header("Cache-Control"), "no-store");
    }
  }
}

// Each listener's thread carries "mosk-pins-http-" and its address, as far as
// the system's 15 bytes of a name go.
TEST_F(LoopbackTest, EachListenerThreadIsNamedForTheServer) {
  // Each thread names itself as it starts: wait for both.
  auto named = [] {
    const auto names = testing::thread_names();
    return std::count(names.begin(), names.end(), "mosk-pins-http-");
  };
  // Polls for at most 400 times 5 ms, about two seconds, and then lets the check below report the
  // count it got.
  for (int i = 0; i < 400 && named() < 2; ++i) std::this_thread::sleep_for(5ms);
  // Exactly two, so a listener thread left over from another server in the same process would fail
  // this as well.
  EXPECT_EQ(named(), 2);
}

TEST_F(LoopbackTest, TargetsMatchExactlyAndHeadersEchoOnlyTheExtension) {
  // The target is compared as sent: a query is not cut off, case counts, and "%67" is not decoded
  // to "g", so "/pin%67" is not /ping. A known path with the wrong method gives 404, not 405.
  for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/ping?x"}, {"GET", "/PING"}, {"HEAD", "/ping"}, {"PUT", "/ping"}, {"GET", "/pin%67"},
           {"GET", "/api/clip"}, {"POST", "/ping"}}) {
    auto r = call({method, target, "", {}, ""});
    EXPECT_EQ(r.status, 404) << method << " " << target;
    // An answer to HEAD has no body, so only its status and headers can be checked.
    if (method != "HEAD") {
      EXPECT_EQ(r.text, R"({"error":"not found","ok":false})");
    }
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  // OPTIONS is answered 204 whatever the target, because a browser's preflight asks about a path
  // before the real request is sent.
  auto options = call({"OPTIONS", "/anything/at?all", "", {}, ""});
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  // "-" is what header() gives for a header that is absent, here because the request named no
  // origin.
  EXPECT_EQ(options.header("Access-Control-Allow-Origin"), "-");

  auto plain = call({});
  EXPECT_EQ(plain.header("Access-Control-Allow-Origin"), "-");
  EXPECT_EQ(plain.header("Access-Control-Allow-Private-Network"), "-");
  // The allowed origin is repeated exactly and never replaced by a wildcard. The private network
  // header goes with it, since browsers may ask for that consent before they let an extension or
  // page reach a loopback address.
  auto from_extension = call({"GET", "/ping", "", {"Origin: " + std::string(extension_origin())}, ""});
  EXPECT_EQ(from_extension.status, 200);
  EXPECT_EQ(from_extension.header("Access-Control-Allow-Origin"), extension_origin());
  EXPECT_EQ(from_extension.header("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(from_extension.header("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, X-Clip-Secret, X-Extension-Token");

  auto setup = call({"GET", "/api/clip/setup", "", {}, ""});
  EXPECT_EQ(setup.status, 200);
  EXPECT_EQ(setup.json()["app"], "mosk-desktop");
  const std::string secret = setup.json()["clipSecret"];
  // With no secret in the settings, one is made up of three lower-case words. The total of 18 is
  // 16 letters and two hyphens.
  EXPECT_TRUE(std::regex_match(secret, std::regex("[a-z]+-[a-z]+-[a-z]+"))) << secret;
  EXPECT_EQ(secret.size(), 18u);
  EXPECT_TRUE(setup.json()["userId"].is_null());
  // A secret in settings.json takes the place of the one just handed out, and does so from the
  // next request, without a restart.
  write_config("settings.json", R"({"clip_secret": "other-clip-secret"})");
  EXPECT_EQ(call({"GET", "/api/clip/setup", "", {}, ""}).json()["clipSecret"], "other-clip-secret");
}

TEST_F(LoopbackTest, CapturesLandInTheInbox) {
  // Without an open inbox or library each capture below would be refused with 503.
  library::open_local_inbox(states().library, config_dir());
  // The image addresses point at port 1 of the local machine, where normally nothing listens, so
  // fetching them fails quickly and the test needs no network.
  auto clip = post("/api/clip", R"({"url":"https://shop.example/c","name":"Chair","imageUrl":"http://127.0.0.1:1/a.png","price":"12"})");
  ASSERT_EQ(clip.status, 200) << clip.text;
  EXPECT_TRUE(clip.json()["ok"].get<bool>());
  EXPECT_TRUE(clip.json()["id"].get<std::string>().starts_with("pin_"));
  // When both spellings are given, image_url wins over imageUrl: b.png is the one found in the
  // stored row.
  EXPECT_EQ(post("/api/clip", R"({"image_url":"http://127.0.0.1:1/b.png","imageUrl":"http://127.0.0.1:1/c.png"})").status, 200);
  // An empty object is a valid pin. It takes the default kind, "link", and its data is "{}".
  EXPECT_EQ(post("/pin", "{}").status, 200);
  EXPECT_EQ(post("/pin", R"({"kind":"image","title":"T","data":{"k":[1]}})").status, 200);
  // The rows are compared only after background work has ended, so nothing can change them during
  // the read.
  loopback_.wait_for_backfill();
  Rows stored = pins_stored();
  std::sort(stored.begin(), stored.end());
  // /api/clip stores products and moves a field without a column of its own, here the price, into
  // data. /pin keeps the data object it was sent.
  EXPECT_EQ(stored, (Rows{{"image", "-", "T", "-", R"({"k":[1]})"},
                          {"link", "-", "-", "-", "{}"},
                          {"product", "-", "-", "http://127.0.0.1:1/b.png", "{}"},
                          {"product", "https://shop.example/c", "Chair", "http://127.0.0.1:1/a.png", R"({"price":"12"})"}}));
  // A lower bound: each of the four captures accounts for one event, and more are allowed.
  EXPECT_GE(updates(), 4u);

  struct Bad {
    std::string target, body;
    int status;
    std::string error_start;
  };
  // JSON has to be a single object: an empty body, text after the object, a repeated key and an
  // array at the top are all refused. The byte 0xff is not valid UTF-8 and is turned down earlier,
  // while the body is read, hence the other prefix.
  const Bad bad[] = {
      {"/api/clip", "", 400, "invalid JSON: "},
      {"/pin", R"({"kind":"video"})", 400, "unknown pin kind: video"},
      {"/pin", R"({} x)", 400, "invalid JSON: "},
      {"/pin", R"({"url":"a","url":"b"})", 400, "invalid JSON: "},
      {"/api/clip", "[1]", 400, "invalid JSON: "},
      {"/api/clip", "{\"name\":\"\xff\"}", 400, "read body: "},
  };
  for (const auto& b : bad) {
    auto r = post(b.target, b.body);
    EXPECT_EQ(r.status, b.status) << b.body;
    EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with(b.error_start)) << r.text;
    EXPECT_FALSE(r.json()["ok"].get<bool>());
  }
  // Still the four rows from above, so none of the refused bodies left a partial pin behind.
  EXPECT_EQ(pins_stored().size(), 4u);
}

// No inbox is opened here, which is the state before anyone signs in. The body "{}" is valid for
// both routes, so the 503 can only come from the missing store.
TEST_F(LoopbackTest, WithoutLibraryOrInboxCapturesAreRefused) {
  for (const char* target : {"/api/clip", "/pin"}) {
    auto r = post(target, "{}");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json()["error"], "not signed in \u2014 sign in to Mosk first");
  }
  EXPECT_EQ(updates(), 0u);
}

TEST_F(LoopbackTest, ForeignOriginsAndHostsAreRefusedBeforeAnythingIsStored) {
  library::open_local_inbox(states().library, config_dir());
  // The upper-case copy of the extension's origin shows that the comparison is exact. "null" is
  // what browsers send for an origin they will not name, such as a sandboxed frame.
  const std::vector<std::string> foreign = {"Origin: https://example.org",
                                            "Origin: " + to_upper(std::string(extension_origin())), "Origin: null"};
  for (const auto& origin : foreign) {
    // The list includes an unknown path and an OPTIONS request. Both get 403 rather than 404 or
    // 204, which shows that the origin is checked before the target.
    for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/ping"}, {"GET", "/api/clip/setup"}, {"POST", "/api/clip"}, {"POST", "/pin"},
             {"OPTIONS", "/pin"}, {"POST", "/api/clipper/pair"}, {"GET", "/nowhere"}}) {
      auto r = call({method, target, method == "POST" ? "{}" : "", {origin}, ""});
      EXPECT_EQ(r.status, 403) << origin << " " << method << " " << target;
      EXPECT_EQ(r.text, R"({"error":"origin","ok":false})");
      // Without this header the browser does not let the foreign page read even the refusal.
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "-");
    }
  }
  // A wrong name with the right port, the right address with a wrong port, and the address with no
  // port. A foreign name that resolves to the loopback address still shows in Host, so the whole
  // value has to match.
  for (std::string host : {"evil.example:" + std::to_string(servers_[0]->port()), std::string("127.0.0.1:1"),
                           std::string("127.0.0.1")}) {
    auto r = call({"POST", "/pin", "{}", {}, host});
    EXPECT_EQ(r.status, 403) << host;
  }
  // "localhost" with the server's own port is accepted as well as the numeric address.
  EXPECT_EQ(call({"GET", "/ping", "", {}, "localhost:" + std::to_string(servers_[0]->port())}).status, 200);
  EXPECT_TRUE(pins_stored().empty());
  EXPECT_EQ(updates(), 0u);
}

TEST_F(LoopbackTest, BodiesOverTheLimitAndStalledClientsHoldNothingUp) {
  library::open_local_inbox(states().library, config_dir());
  // Refused on its declared length before the body is read, or at the end
  // of a chunked body; the extension reads the answer through the headers
  // every answer carries.
  const std::string extension = "Origin: " + std::string(extension_origin()) + "\r\n";
  // One byte more than allowed, the smallest body that must be refused.
  const std::string over(kMaxBody + 1, 'a');
  char chunk_size[24];
  // Chunk sizes are written in hexadecimal. 24 characters hold 16 digits, the line end and the
  // closing zero byte.
  std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", over.size());
  // Declares 3 MiB (3 << 20 is 3145728 bytes) but sends only a few, so a server that waited for
  // the body would never answer. The declared size has to stay above kMaxBody for this to hold.
  const std::string declared = "Content-Length: " + std::to_string(size_t{3} << 20) + "\r\n\r\n{\"title\":\"aaaa";
  // A chunked body declares no total, so the server can find it too long only while reading it.
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n" + std::string(chunk_size) + over + "\r\n0\r\n\r\n";
  for (const auto& [origin, body] : std::vector<std::pair<std::string, std::string>>{
           {"", declared}, {extension, declared}, {extension, chunked}}) {
    testing::RawConnection c(servers_[0]->port());
    c.send("POST /pin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(servers_[0]->port()) + "\r\n" + origin + body);
    const LoopbackReply big = testing::reply_of(c.receive_response());
    EXPECT_EQ(big.status, 413) << big.head;
    EXPECT_EQ(big.text, R"({"error":"too large","ok":false})");
    EXPECT_EQ(big.header("Content-Type"), "application/json");
    EXPECT_EQ(big.header("Cache-Control"), "no-store");
    const bool from_extension = !origin.empty();
    EXPECT_EQ(big.header("Access-Control-Allow-Origin"), from_extension ? extension_origin() : "-") << big.head;
    EXPECT_EQ(big.header("Access-Control-Allow-Private-Network"), from_extension ? "true" : "-");
    // The answer differs by origin, so Vary keeps a cache from giving one origin's answer to
    // another.
    EXPECT_EQ(big.header("Vary"), from_extension ? "Origin" : "-");
  }

  // Promises 100 bytes and sends 8, then stays open until the end of the test.
  testing::RawConnection stalled(servers_[0]->port());
  stalled.send("POST /pin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(servers_[0]->port()) +
               "\r\nContent-Length: 100\r\n\r\n{\"kind\":");
  // Gives the server time to take the connection and begin waiting for the rest of the body before
  // the ping is timed.
  std::this_thread::sleep_for(20ms);
  auto started = std::chrono::steady_clock::now();
  auto ping = call({});
  EXPECT_EQ(ping.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  // The unfinished request must not be stored from the part that did arrive.
  EXPECT_TRUE(pins_stored().empty());
}

// 32 connections from 127.0.0.1 that sent nothing left not one /ping
// answered, whoever held them: another user's process as well as one of the
// user's own. Another user's connections are closed unread; the user's own
// idle ones leave room.
TEST_F(LoopbackTest, IdleConnectionsOfAnyUserLeaveThePingAnswered) {
  const int port = servers_[0]->port();
  // The vector keeps all 32 connections open until the test ends; if they closed, they would free
  // their places before the pings are sent.
  std::vector<testing::RawConnection> idle;
  for (int i = 0; i < 32; ++i) idle.emplace_back(port);
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // The other user opens 32 idle connections on IPv4 and 4 on IPv6, and also sends one complete
  // ping on each address.
  const auto visit = testing::visit_as_another_user(port, false, ping, 32);
  const auto visit6 = testing::visit_as_another_user(servers_[1]->port(), true, ping, 4);
  int answered = 0;
  // Even rounds go to IPv4 and odd ones to IPv6, 20 each, and not one may fail.
  for (int i = 0; i < 40; ++i) answered += call({}, i % 2 == 1).status == 200;
  EXPECT_EQ(answered, 40);
  // The count above is checked first, so that part also holds for a run that cannot change user.
  // Only the checks on the other user's connections need root.
  if (!visit.ran) GTEST_SKIP() << "being another user needs root";
  EXPECT_EQ(visit.received, 0);
  EXPECT_TRUE(visit.closed);
  EXPECT_EQ(visit.idle_closed, 32);
  EXPECT_EQ(visit6.received, 0);
  EXPECT_TRUE(visit6.closed);
  EXPECT_EQ(visit6.idle_closed, 4);
}

// Run as root, another user's POST /pin whose socket was closed before the
// server took its connection was stored: the closed socket is listed as
// root's. Its owner is unknown, and nothing of it is read.
TEST_F(LoopbackTest, AnotherUsersPinWhoseSocketIsClosedIsNotStored) {
  library::open_local_inbox(states().library, config_dir());
  // A server of its own, because the fixture's are already accepting. Once bound, the port takes
  // connections into the system's queue, so the clients can connect, send and close before start()
  // accepts the first one.
  LoopbackServer server(loopback_, "127.0.0.1");
  const int port = server.bind(0);
  const std::string body = R"({"url":"https://planted.example"})";
  const std::string pin = "POST /pin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < 3; ++i)
    if (!testing::send_and_close_as_another_user(port, pin)) GTEST_SKIP() << "being another user needs root";
  server.start();
  // This ping connects after the three pins, so its answer shows the server is up and working
  // through what was queued.
  EXPECT_EQ(testing::loopback_call(port, false, {}).status, 200);
  // Leaves time for a pin that was wrongly read to reach the store. Without the pause the check
  // below could pass too early.
  std::this_thread::sleep_for(100ms);
  server.stop();
  EXPECT_TRUE(pins_stored().empty());
  EXPECT_EQ(updates(), 0u);
}

// What the HTTP server turned down itself (headers too large, a broken
// chunked body, another HTTP version) came without the headers of every
// answer, so the extension could not read it. Then the 414, the 431, a 400
// whose broken line came before the Origin line and the "host" refusal still
// came without Access-Control-Allow-Origin. Every refusal, from each allowed
// origin, carries the common headers and the origin; without an allowed
// origin, the headers that need none.
TEST_F(LoopbackTest, RefusalsOfTheServerItselfCarryTheCommonHeaders) {
  library::open_local_inbox(states().library, config_dir());
  const std::string dev = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
  // Set after the fixture's servers started and still expected to count, so the second allowed
  // origin has to be looked up while serving, not once at start-up.
  testing::ScopedEnv dev_origin("MOSK_CLIPPER_DEV_ORIGIN", dev);
  const int port = servers_[0]->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* what;
    // A function rather than a fixed text, because each case decides where the Origin line stands:
    // after a broken line, between two Host lines, or before an overlong header.
    std::function<std::string(const std::string& origin)> bytes;  // `origin`: its line, or none
    int status;
  };
  // Each case breaks one thing and keeps the rest well formed, so the status can be traced to that
  // fault. In the first, Origin follows the broken line, so the server has to look for it beyond
  // the point where parsing failed.
  const std::vector<Case> cases = {
      {"a malformed line before the Origin",
       [&](const std::string& o) { return "GET /ping HTTP/1.1\r\n" + host + "Broken\r\n" + o + "\r\n"; }, 400},
      {"a malformed request line", [&](const std::string& o) { return "GET /ping\r\n" + host + o + "\r\n"; }, 400},
      {"two Host lines", [&](const std::string& o) { return "GET /ping HTTP/1.1\r\n" + host + o + host + "\r\n"; }, 400},
      {"no Host", [&](const std::string& o) { return "GET /ping HTTP/1.1\r\n" + o + "\r\n"; }, 400},
      {"chunked twice",
       [&](const std::string& o) {
         // The body is a correct chunked "{}"; only the repeated Transfer-Encoding line is wrong.
         return "POST /pin HTTP/1.1\r\n" + host + o + chunked + chunked + "\r\n2\r\n{}\r\n0\r\n\r\n";
       },
       400},
      {"a chunk-size line over its limit",
       [&](const std::string& o) {
         // The chunk itself is valid, two bytes holding "{}". The 1100 characters after the
         // semicolon are a chunk extension, which counts towards the length of the size line.
         return "POST /pin HTTP/1.1\r\n" + host + o + chunked + "\r\n2;" + std::string(1100, 'e') + "\r\n{}\r\n0\r\n\r\n";
       },
       400},
      {"a broken chunked body",
       [&](const std::string& o) { return "POST /pin HTTP/1.1\r\n" + host + o + chunked + "\r\nnot-hex\r\n"; }, 400},
      {"a body over the limit",
       [&](const std::string& o) {
         return "POST /pin HTTP/1.1\r\n" + host + o + "Content-Length: " + std::to_string(size_t{3} << 20) + "\r\n\r\n{";
       },
       413},
      {"a request line over the limit",
       [&](const std::string& o) { return "GET /" + std::string(33 * 1024, 'a') + " HTTP/1.1\r\n" + host + o + "\r\n"; },
       414},
      {"headers over the limit",
       [&](const std::string& o) {
         // One header of 40 KiB passes the limit on headers, while the request line stays short,
         // so the answer is 431 and not 414.
         return "GET /ping HTTP/1.1\r\n" + host + o + "X-Big: " + std::string(40 * 1024, 'a') + "\r\n\r\n";
       },
       431},
      {"another transfer coding",
       [&](const std::string& o) { return "POST /pin HTTP/1.1\r\n" + host + o + "Transfer-Encoding: gzip\r\n\r\n"; }, 501},
      {"another HTTP version", [&](const std::string& o) { return "GET /ping HTTP/2.0\r\n" + host + o + "\r\n"; }, 505},
      {"another host",
       [&](const std::string& o) {
         return "GET /ping HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n" + o + "\r\n";
       },
       403},
  };
  const std::vector<std::optional<std::string>> origins = {std::string(extension_origin()), dev, std::nullopt};
  // The headers of every answer; `origin` the allowed origin, if any.
  auto expect_common = [](const LoopbackReply& r, const std::optional<std::string>& origin, const std::string& what) {
    EXPECT_EQ(r.json()["ok"], false) << what << r.text;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << what;
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS") << what << r.head;
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type, Authorization, X-Clip-Secret, X-Extension-Token")
        << what;
    EXPECT_EQ(r.header("Cache-Control"), "no-store") << what;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin.value_or("-")) << what << r.head;
    EXPECT_EQ(r.header("Access-Control-Allow-Private-Network"), origin ? "true" : "-") << what;
    EXPECT_EQ(r.header("Vary"), origin ? "Origin" : "-") << what;
    // After a refusal the server may not know where the next request would begin, so the
    // connection is not used again.
    EXPECT_EQ(r.header("Connection"), "close") << what;
  };
  for (const auto& origin : origins) {
    const std::string line = origin ? "Origin: " + *origin + "\r\n" : "";
    for (const auto& k : cases) {
      const std::string what = std::string(k.what) + " from " + origin.value_or("no origin");
      testing::RawConnection c(port);
      c.send(k.bytes(line));
      const LoopbackReply r = testing::reply_of(c.receive_response());
      EXPECT_EQ(r.status, k.status) << what << "\n" << r.head;
      expect_common(r, origin, what);
      // Of these cases only the foreign Host gives 403. Its error is "host", which sets it apart
      // from the "origin" refusal with the same status.
      if (k.status == 403) {
        EXPECT_EQ(r.json()["error"], "host") << what;
      }
    }
  }
  // A pairing request still waiting when its server stops is answered 503.
  for (const auto& origin : origins) {
    if (!origin) continue;  // pairing needs an origin
    std::mutex m;
    std::condition_variable cv;
    std::vector<platform::HttpServer::Respond> held;
    // The handler keeps the respond function and never calls it, as if the user had not yet
    // decided about the pairing. held, m and cv are declared first so that they outlive the server
    // that uses them.
    Loopback holding(states().library, shell(), [&](platform::HttpRequest, platform::HttpServer::Respond respond) {
      std::lock_guard lock(m);
      held.push_back(std::move(respond));
      cv.notify_all();
    });
    LoopbackServer server(holding, "127.0.0.1");
    const int held_port = server.bind(0);
    server.start();
    testing::RawConnection c(held_port);
    c.send("POST /api/clipper/pair HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(held_port) + "\r\nOrigin: " + *origin +
           "\r\nContent-Length: 2\r\n\r\n{}");
    {
      std::unique_lock lock(m);
      // Stopping before the handler has the request would test something else, so the test waits
      // until it is held, five seconds at most.
      ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return !held.empty(); }));
    }
    // stop() runs on a thread of its own so that this one can read the answer while the server is
    // shutting down.
    std::thread stopping([&] { server.stop(); });
    const LoopbackReply r = testing::reply_of(c.receive_response());
    stopping.join();
    // No one called the held function, so this answer comes from the server itself as it stops.
    EXPECT_EQ(r.status, 503) << r.head;
    expect_common(r, origin, "a pairing request when the server stops");
  }
  EXPECT_TRUE(pins_stored().empty());
}

// A /ping followed at once by the client's end of sending (`nc -N`: the
// request and the end in one segment) was answered about one time in five.
// The request is answered, on both addresses; a capture too. Each
// connection carries one request here, so one sent behind it is dropped.
TEST_F(LoopbackTest, ARequestFollowedAtOnceByTheClientsEndIsAnswered) {
  library::open_local_inbox(states().library, config_dir());
  for (bool ipv6 : {false, true}) {
    const int port = servers_[ipv6 ? 1 : 0]->port();
    const std::string host = "Host: " + std::string(ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port) + "\r\n";
    const std::string ping = "GET /ping HTTP/1.1\r\n" + host + "\r\n";
    // With one answer in five, five rounds in a row would succeed by chance about 3 times in 10000
    // (0.2 to the fifth power), so a return of the fault hardly goes unseen.
    for (int round = 0; round < 5; ++round) {
      testing::RawConnection c(port, ipv6);
      ASSERT_TRUE(c.send_then_finish(ping));
      const auto answers = testing::responses_in(c.receive_until_closed());
      ASSERT_EQ(answers.size(), 1u) << ipv6 << " " << round;
      EXPECT_EQ(testing::reply_of(answers[0]).json()["ok"], true);
    }
    const std::string body = R"({"title":"T"})";
    testing::RawConnection c(port, ipv6);
    // The ping is sent directly behind the pin's body, in the same bytes. Content-Length marks
    // where the pin ends, so the ping must not end up in the pin or get an answer.
    ASSERT_TRUE(c.send_then_finish("POST /pin HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body + ping));
    const std::string got = c.receive_until_closed();
    const auto answers = testing::responses_in(got);
    ASSERT_EQ(answers.size(), 1u) << got;
    const LoopbackReply pin = testing::reply_of(answers[0]);
    EXPECT_EQ(pin.status, 200) << pin.text;
    EXPECT_EQ(pin.json()["ok"], true);
    EXPECT_EQ(pin.header("Connection"), "close");
    // What was received is exactly the one answer, with no stray bytes after it.
    EXPECT_EQ(answers[0], got);
  }
  // One pin for each address; the pings store nothing.
  EXPECT_EQ(pins_stored().size(), 2u);
}

// Every answer of the router, sent or not, says in the log when it could
// not go out.
TEST_F(LoopbackTest, AnAnswerThatCannotBeSentIsLogged) {
  for (const char* target : {"/ping", "/nowhere"}) {
    platform::HttpRequest request;
    request.method = "GET";
    request.target = request.path = target;
    std::optional<platform::HttpResponse> answered;
    // Calls the router directly, without a socket. Both targets are answered before handle()
    // returns, which is why the result can be read on the next line.
    loopback_.handle(request, [&](platform::HttpResponse r) { answered = std::move(r); });
    ASSERT_TRUE(answered && answered->send_failed) << target;
    ::testing::internal::CaptureStderr();
    // Stands in for the HTTP server, which would call this when writing to the client fails.
    answered->send_failed("Broken pipe");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pins] respond error: Broken pipe\n") << target;
  }
}

TEST_F(LoopbackTest, APortTakenOnOneAddressLeavesTheOther) {
  // Has no routes and is never started: binding alone is enough to hold the port.
  platform::HttpServer squatter(platform::HttpServer::Routes{});
  const int port = squatter.bind("127.0.0.1", 0);
  ::testing::internal::CaptureStderr();
  auto servers = start_servers(loopback_, port);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]->port(), port);
  const std::string failed = "[pins] failed to bind 127.0.0.1:" + std::to_string(port) + " (";
  ASSERT_NE(log.find(failed), std::string::npos) << log;
  // Searches again from one character past the first match, so the failure must be logged exactly
  // once.
  EXPECT_EQ(log.find(failed, log.find(failed) + 1), std::string::npos);
  EXPECT_NE(log.find("Pin endpoint will be unavailable on this address."), std::string::npos);
  // The one server left is the IPv6 one, and it does serve.
  EXPECT_EQ(testing::loopback_call(port, true, {}).status, 200);
}

// A server thread the system will not start stops the start-up (the setup
// hook lets it end the program); that is no failure to bind, which leaves
// the other address serving.
TEST_F(LoopbackTest, AThreadThatCannotBeStartedIsFatalNotABindFailure) {
  int started = 0;
  // Lets the first thread start and refuses the second with the exception std::thread itself
  // throws when the system has no room for another thread.
  const ThreadStart second_refused = [&](std::function<void()> body) {
    if (++started == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  ::testing::internal::CaptureStderr();
  try {
    start_servers(loopback_, 0, second_refused);
    ADD_FAILURE() << "start-up went on";
  } catch (const std::runtime_error& e) {
    // std::system_error is itself a runtime_error, so the catch alone would also accept the raw
    // exception. The text shows that start_servers replaced it with its own.
    EXPECT_STREQ(e.what(), "spawn pin server thread");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("failed to bind"), std::string::npos) << log;
  // The cause goes to the log after the colon, since the exception carries only the fixed text.
  EXPECT_NE(log.find("[pins] spawn pin server thread: "), std::string::npos) << log;
  EXPECT_EQ(started, 2);
}

TEST(SerialRunner, RequestsDuringAPassMakeOneMorePass) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> passes{0}, running{0}, most{0};
  // Each pass counts itself in, records how many run at once, and then waits until the test
  // releases it. That holds the first pass open while more requests come in.
  SerialRunner runner([&] {
    int now = ++running;
    most = std::max(most.load(), now);
    ++passes;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    --running;
  });
  // The loop after this waits until the pass has really begun. Requests made before that could be
  // served by the first pass, and the count would be unsure.
  runner.request();
  while (passes.load() == 0) std::this_thread::sleep_for(1ms);
  // Five requests during the held pass are remembered as a single one, so the total becomes 1 + 1
  // = 2 and not 6.
  for (int i = 0; i < 5; ++i) runner.request();
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  runner.wait_idle();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(most, 1);
  // Once the runner is idle, a new request makes a pass of its own. It does not block, because
  // release stays true.
  runner.request();
  runner.wait_idle();
  EXPECT_EQ(passes, 3);
}

// A FIFO at lang.txt held /ping in its open(), and with it both capture
// servers, until someone opened the FIFO for writing. It reads as English
// at once. (The bound below only keeps a fault from hanging the suite.)
TEST(PingAnswer, ALanguageFileThatIsAFifoIsNeverWaitedOn) {
  testing::TempDir dir("ping-fifo");
  const auto lang = dir.path() / "lang.txt";
  ASSERT_EQ(::mkfifo(lang.c_str(), 0600), 0);
  // The async policy forces a separate thread. A deferred call would run only inside get(), and
  // the timed wait below could not watch it.
  auto answer = std::async(std::launch::async, [&] { return ping_language(dir.path()); });
  if (answer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "ping_language waits on the FIFO";
    // Opening the FIFO for writing completes a reader's blocked open, and closing it gives that
    // reader the end of the file. O_NONBLOCK keeps this open from waiting in turn when there is no
    // reader. Without it, get() below would hang.
    const int writer = ::open(lang.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(answer.get(), "en");
}

TEST(PingAnswer, ReadAgainOnlyWhenAFileMayHaveChanged) {
  testing::TempDir dir("ping-answer");
  const auto settings = dir.path() / "settings.json", lang = dir.path() / "lang.txt";
  int computed = 0;
  PingAnswer answer;
  // The computed answer is a running number: the same number twice means the stored answer was
  // used, and the next one means it was worked out again.
  auto get = [&] { return std::stoi(answer.get(settings, lang, [&] { return std::to_string(++computed); })); };
  auto write_old = [](const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    // Sets the modification time back an hour. The system still stamps the change time with the
    // present, and that is why the third get() computes again although nothing was written in
    // between.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 1h);
  };
  EXPECT_EQ(get(), 1);
  EXPECT_EQ(get(), 1);  // neither file exists: nothing to change
  write_old(lang, "nb");
  EXPECT_EQ(get(), 2);
  // The change time is still new: not trusted yet.
  EXPECT_EQ(get(), 3);
  write_old(settings, "{}");
  EXPECT_EQ(get(), 4);
  // Rewritten in place with the same size: the stamps tell it apart.
  std::ofstream(lang, std::ios::binary) << "nn";
  // "nb" and "nn" are both two bytes long, so the size alone would not show this change.
  EXPECT_EQ(get(), 5);
  std::filesystem::remove(lang);
  // A file that disappears counts as a change too, just as one that appears does.
  EXPECT_EQ(get(), 6);
}

TEST(LoopbackPort, FromTheEnvironmentOrTheFixedPort) {
  EXPECT_EQ(default_pin_kind(), "link");
  struct Case {
    std::optional<std::string> value;
    int port;
  };
  // Only a whole number in the range of ports is taken: 70000 is above 65535, and "80x" is refused
  // as a whole, not read as 80. Zero is valid and lets the system choose. All else, an empty value
  // included, gives the fixed port.
  for (const auto& c : std::vector<Case>{{std::nullopt, 47812}, {"0", 0}, {"5000", 5000}, {"70000", 47812},
                                         {"-1", 47812}, {"", 47812}, {"80x", 47812}}) {
    testing::ScopedEnv env("MOSK_LOOPBACK_PORT", c.value);
    EXPECT_EQ(loopback_port(), c.port) << c.value.value_or("(none)");
  }
}

}  // namespace
}  // namespace mosk::capture_server
