// The one HTTP exchange of the program against a local peer the test
// starts: headers in order both ways, the three outcomes, redirects, the
// environment's proxies, the body cap, progress and the body gate.
#include <gtest/gtest.h>

#include "support/fake_backend.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"
#include "util/curl_easy.h"

namespace mosk::testing {
namespace util_http_client_test {

using namespace std::chrono_literals;

// The headers a request carried besides libcurl's own.
http::Headers own_headers(const LoggedRequest& r) {
  // Keeps the order. A header outside these three names that libcurl added, such as User-Agent,
  // stays in the result and makes a comparison with the request's own list fail.
  http::Headers out;
  for (const http::Header& h : r.headers)
    if (h.name != "Host" && h.name != "Accept" && h.name != "Content-Length") out.push_back(h);
  return out;
}

// GoogleTest builds a new fixture for each test, so scripts, logged requests and counts start
// afresh with each backend.
class HttpClient : public ::testing::Test {
 protected:
  // The time limit turns a hang into a failed test. Callers change the method, headers or body on
  // the returned request.
  http::Request get(const std::string& target) {
    http::Request r;
    r.url = backend_.base_url() + target;
    r.time_limit = 2s;
    return r;
  }
  FakeBackend backend_;
};

TEST_F(HttpClient, SendsHeadersInOrderAndKeepsTheReplysHeaders) {
  backend_.script("POST", "/rest/v1/things?x=1",
                  {{201, {{"X-Zulu", "z"}, {"Content-Type", "application/json"}, {"X-Alpha", "a"}}, "[1]"}});
  http::Request r = get("/rest/v1/things?x=1");
  r.method = "POST";
  // The names are deliberately out of alphabetical order, here and in the scripted reply, so a
  // client that kept headers in a sorted map would fail.
  r.headers = {{"Zeta", "1"}, {"apikey", "k"}, {"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
  r.body = "{\"a\":1}";
  const http::Reply reply = http::perform(r);

  ASSERT_EQ(reply.outcome, http::Outcome::Response) << reply.error;
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body, "[1]");
  EXPECT_EQ(reply.content_type, "application/json");
  // Only the scripted names are compared, so other headers in the reply do not matter, while the
  // order of these three does.
  http::Headers sent_back;
  for (const http::Header& h : reply.headers)
    if (h.name.starts_with("X-") || h.name == "Content-Type") sent_back.push_back(h);
  EXPECT_EQ(sent_back, (http::Headers{{"X-Zulu", "z"}, {"Content-Type", "application/json"}, {"X-Alpha", "a"}}));
  // The lookup ignores case: the reply spelled it X-Alpha.
  EXPECT_EQ(http::header_value(reply.headers, "x-alpha"), "a");

  const auto logged = backend_.requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "POST");
  EXPECT_EQ(logged[0].target, "/rest/v1/things?x=1");
  EXPECT_EQ(logged[0].body, "{\"a\":1}");
  EXPECT_EQ(own_headers(logged[0]), r.headers) << "in order, and no User-Agent or Expect of libcurl's own";
}

TEST_F(HttpClient, MethodsBodiesAndContentType) {
  http::Request patch = get("/me");
  patch.method = "PATCH";
  // libcurl by default labels a posted body as a form, so the check below makes sure no such
  // header reaches the server.
  patch.body = "x=1";  // no Content-Type given: none is sent
  http::perform(patch);
  http::Request del = get("/rows?id=eq.1");
  del.method = "DELETE";
  http::perform(del);
  const auto logged = backend_.requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].method, "PATCH");
  EXPECT_EQ(logged[0].body, "x=1");
  EXPECT_FALSE(http::header_value(logged[0].headers, "Content-Type"));
  EXPECT_EQ(logged[1].method, "DELETE");
  EXPECT_EQ(logged[1].body, "");
}

TEST_F(HttpClient, ThreeOutcomes) {
  backend_.script("GET", "/ok", {{200, {}, "fine"}});
  backend_.script("GET", "/not-modified", {{304, {}, ""}});
  backend_.script("GET", "/refused", {{409, {}, "{\"error\":\"dup\"}"}});
  backend_.script("GET", "/broken", {{500, {}, "boom"}});
  // The reply is held back for 2.5 s, longer than the 1 s limit the loop sets, so this request has
  // to time out.
  backend_.script("GET", "/slow", {{200, {}, "late", 2500ms}});
  backend_.script("GET", "/cut", {{200, {}, std::string(4000, 'c'), 0ms, true}});
  struct Case {
    std::string url;
    http::Outcome outcome;
    long status;
    std::string error_part;
    std::string body;
  };
  const std::string dead = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  // error_part is a fragment to search for: "onnect" matches whether the message writes a capital
  // C or not, and an empty one matches any text. Note that 304 counts as a response, while 409 and
  // 500 are error statuses that still keep their body.
  const std::vector<Case> cases = {
      {backend_.base_url() + "/ok", http::Outcome::Response, 200, "", "fine"},
      {backend_.base_url() + "/not-modified", http::Outcome::Response, 304, "", ""},
      {backend_.base_url() + "/refused", http::Outcome::ErrorStatus, 409, "HTTP status 409", "{\"error\":\"dup\"}"},
      {backend_.base_url() + "/broken", http::Outcome::ErrorStatus, 500, "HTTP status 500", "boom"},
      {dead + "/x", http::Outcome::TransportFailure, 0, "onnect", ""},
      {backend_.base_url() + "/slow", http::Outcome::TransportFailure, 0, "timed out", ""},
      {"file:///etc/hostname", http::Outcome::TransportFailure, 0, "", ""},
      {"ftp://127.0.0.1/x", http::Outcome::TransportFailure, 0, "", ""},
  };
  for (const Case& c : cases) {
    http::Request r;
    r.url = c.url;
    r.time_limit = 1s;
    const http::Reply reply = http::perform(r);
    EXPECT_EQ(reply.outcome, c.outcome) << c.url << ": " << reply.error;
    // The status is compared only when a whole reply came; the zeros in the table go unchecked.
    if (c.outcome != http::Outcome::TransportFailure) {
      EXPECT_EQ(reply.status, c.status) << c.url;
    }
    EXPECT_NE(reply.error.find(c.error_part), std::string::npos) << c.url << ": " << reply.error;
    EXPECT_EQ(reply.body, c.body) << c.url;
    // The error text is empty exactly when the outcome is Response, so an error status carries a
    // message as well.
    EXPECT_EQ(reply.error.empty(), c.outcome == http::Outcome::Response) << c.url;
  }
  // A body cut short of its announced length is a transport failure that
  // keeps what came.
  http::Request cut = get("/cut");
  const http::Reply reply = http::perform(cut);
  EXPECT_EQ(reply.outcome, http::Outcome::TransportFailure);
  // How much arrives before the cut is not fixed, so only the upper bound is checked.
  EXPECT_LT(reply.body.size(), 4000u);
}

TEST_F(HttpClient, FollowsRedirectsOnlyWhenAskedAndOnlyToWebAddresses) {
  backend_.script("GET", "/moved", {{302, {{"Location", backend_.base_url() + "/there"}}, ""}});
  backend_.script("GET", "/there", {{200, {{"X-Final", "yes"}}, "arrived"}});
  backend_.script("GET", "/to-file", {{302, {{"Location", "file:///etc/passwd"}}, ""}});

  // Without max_redirects the 302 itself is the reply, and the backend's count shows that its
  // target was not requested.
  http::Reply reply = http::perform(get("/moved"));
  EXPECT_EQ(reply.outcome, http::Outcome::Response);
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(backend_.count("GET", "/there"), 0u);

  http::Request follow = get("/moved");
  follow.max_redirects = 5;
  reply = http::perform(follow);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "arrived");
  EXPECT_EQ(http::header_value(reply.headers, "X-Final"), "yes");
  EXPECT_FALSE(http::header_value(reply.headers, "Location")) << "only the last reply's headers are kept";

  // Allowing redirects does not widen the schemes: the hop to a file address fails the whole
  // exchange, and no file content ends up in the body.
  follow = get("/to-file");
  follow.max_redirects = 5;
  reply = http::perform(follow);
  EXPECT_EQ(reply.outcome, http::Outcome::TransportFailure);
  EXPECT_EQ(reply.body, "");
}

TEST_F(HttpClient, ProxiesOfTheEnvironmentApplyOnlyWhenAsked) {
  // Nothing listens on this port, so a request sent through the proxy cannot succeed and a
  // successful one must have gone direct.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  ScopedEnv a("http_proxy", proxy), b("HTTP_PROXY", proxy), c("https_proxy", proxy), d("ALL_PROXY", proxy),
      e("all_proxy", proxy), f("no_proxy", std::nullopt), g("NO_PROXY", std::nullopt);
  backend_.script("GET", "/direct", {{200, {}, "direct"}});
  http::Request r = get("/direct");
  EXPECT_EQ(http::perform(r).body, "direct");
  r.environment_proxy = true;  // the variables do point at a dead proxy
  EXPECT_EQ(http::perform(r).outcome, http::Outcome::TransportFailure);
  // The one request is the direct one; the failed proxy attempt did not fall back to the backend.
  EXPECT_EQ(backend_.count("GET", "/direct"), 1u);
}

TEST_F(HttpClient, CapsTheBodyWhileReading) {
  backend_.script("GET", "/big", {{200, {}, std::string(100'000, 'b')}});
  backend_.script("GET", "/exact", {{200, {}, std::string(10'240, 'e')}});
  http::Request r = get("/big");
  r.max_body_bytes = 10'240;
  http::Reply reply = http::perform(r);
  EXPECT_EQ(reply.outcome, http::Outcome::TransportFailure);
  EXPECT_TRUE(reply.too_large);
  EXPECT_EQ(reply.error, "the response is larger than 10240 bytes");
  // What is kept stops exactly at the cap, not at the end of the read that crossed it.
  EXPECT_EQ(reply.body.size(), 10'240u);

  // The limit is inclusive: a body of exactly 10,240 bytes is a normal response.
  r.url = backend_.base_url() + "/exact";
  reply = http::perform(r);
  EXPECT_EQ(reply.outcome, http::Outcome::Response);
  EXPECT_FALSE(reply.too_large);
  EXPECT_EQ(reply.body.size(), 10'240u);
}

TEST_F(HttpClient, TellsProgressAtMostOncePerStepAndAtTheEnd) {
  backend_.script("GET", "/font", {{200, {{"Content-Type", "font/woff2"}}, std::string(200'000, 'f')}});
  backend_.script("GET", "/empty", {{200, {}, ""}});
  std::vector<std::pair<uint64_t, uint64_t>> told;
  http::Request r = get("/font");
  r.on_progress = [&](uint64_t received, uint64_t announced) { told.emplace_back(received, announced); };
  ASSERT_EQ(http::perform(r).body.size(), 200'000u);
  ASSERT_GE(told.size(), 3u);  // at 64 KiB, 128 KiB, and 192 KiB or the end
  EXPECT_EQ(told.back(), (std::pair<uint64_t, uint64_t>{200'000, 200'000}));
  // The last entry is left out because the end may come before the next mark. With four entries
  // the last is 200,000, below the 262,144 that the rule would ask of it.
  for (size_t i = 0; i + 1 < told.size(); ++i) {
    EXPECT_GE(told[i].first, (i + 1) * 65'536) << i;  // never before the next 64 KiB mark
    EXPECT_EQ(told[i].second, 200'000u);
  }

  told.clear();
  r.url = backend_.base_url() + "/empty";
  http::perform(r);
  EXPECT_TRUE(told.empty()) << "an empty body tells nothing";
}

// Whatever sizes the reads come in, a count is told once it reaches the next
// 64 KiB mark, and the last count at the end.
TEST(HttpProgressMarks, OnePerStepAndTheEnd) {
  // Replays a list of read sizes as running totals, the way a transfer would report them, then
  // asks once more with the end flag set.
  auto told = [](std::vector<uint64_t> reads, size_t every) {
    http::ProgressMarks marks(every);
    std::vector<uint64_t> out;
    uint64_t received = 0;
    for (uint64_t n : reads) {
      received += n;
      if (marks.due(received, false)) out.push_back(received);
    }
    if (marks.due(received, true)) out.push_back(received);
    return out;
  };
  // Twelve reads of 16,384 make 196,608, so every fourth read lands exactly on a mark. The
  // remaining 3,392 bytes reach no mark and are told only because the body ends.
  std::vector<uint64_t> full(12, 16'384);
  full.push_back(200'000 - 12 * 16'384);
  EXPECT_EQ(told(full, 65'536), (std::vector<uint64_t>{65'536, 131'072, 196'608, 200'000}));
  // 1,000 is below the first mark and 71,000 passes it. 71,100 is still short of 131,072, and
  // 141,100 passes that. The end adds nothing, as the final count was already told.
  EXPECT_EQ(told({1'000, 70'000, 100, 70'000}, 65'536), (std::vector<uint64_t>{71'000, 141'100}));
  // A step of zero tells each read, and still does not repeat the last count at the end.
  EXPECT_EQ(told({5, 5}, 0), (std::vector<uint64_t>{5, 10}));
  EXPECT_EQ(told({}, 65'536), (std::vector<uint64_t>{}));
}

TEST_F(HttpClient, TheBodyGateSeesStatusAndTypeOnce) {
  backend_.script("GET", "/page", {{200, {{"Content-Type", "text/html"}}, "<html>"}});
  backend_.script("GET", "/none", {{200, {}, ""}});
  std::vector<std::pair<long, std::string>> asked;
  http::Request r = get("/page");
  // Returning false drops the body but is not a failure: the outcome stays Response and
  // body_refused tells the two apart.
  r.accept_body = [&](long status, std::string_view type) {
    asked.emplace_back(status, std::string(type));
    return false;
  };
  http::Reply reply = http::perform(r);
  EXPECT_EQ(reply.outcome, http::Outcome::Response);
  EXPECT_TRUE(reply.body_refused);
  EXPECT_EQ(reply.body, "");
  // The gate is asked even when the reply has neither a body nor a content type; the type is then
  // empty. Two entries for two requests show it ran once for each.
  r.url = backend_.base_url() + "/none";
  reply = http::perform(r);
  EXPECT_TRUE(reply.body_refused);
  EXPECT_EQ(asked, (std::vector<std::pair<long, std::string>>{{200, "text/html"}, {200, ""}}));
}

TEST_F(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  // The cases are a line break in a value, one in a name, a NUL in a value and an empty name. The
  // explicit length 3 keeps the NUL, where a plain literal would end at it.
  for (const http::Header& bad : {http::Header{"X-Token", "a\r\nX-Evil: 1"}, http::Header{"X\nY", "v"},
                                  http::Header{"X-Nul", std::string("a\0b", 3)}, http::Header{"", "v"}}) {
    http::Request r = get("/any");
    r.headers = {bad};
    const http::Reply reply = http::perform(r);
    EXPECT_EQ(reply.outcome, http::Outcome::TransportFailure);
    EXPECT_NE(reply.error.find("invalid characters"), std::string::npos) << reply.error;
  }
  // The refusal comes before anything is sent, so the backend has logged no request.
  EXPECT_TRUE(backend_.requests().empty());
}

}  // namespace
}  // namespace mosk::testing
