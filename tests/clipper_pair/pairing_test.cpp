// Browser pairing through a real loopback server: the origin, signed-in and
// busy checks, the user's answer through the pending slot and the command,
// the time-out, the token issue's failures and the label.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "capture_server/loopback_client.h"
#include "capture_server/server.h"
#include "clipper_pair/pairing.h"
#include "platform/raw_http.h"
#include "support/harness.h"
#include "support/scoped_env.h"
#include "util/unicode.h"

namespace mosk::clipper_pair {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackReply;

constexpr std::string_view kDevOrigin = "chrome-extension://devdevdevdevdevdevdevdevdevdevde";

// Runs a PairDesk behind real servers while the test plays both sides: pair() is the extension,
// slot_.answer() the user. The event "clipper:pair-request" links the two, since it carries the
// request id that an answer must name.
class PairingTest : public testing::HarnessTest {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    // Port 0 lets the system pick free ports, so the tests ask the first server for its port
    // instead of assuming one.
    servers_ = capture_server::start_servers(loopback_, 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(servers_.size(), 2u);
  }
  void TearDown() override {
    desk_.reset();  // its waiters answer through the servers
    servers_.clear();
  }
  // Sends the pairing on a thread of its own, because the reply may wait for the user's answer,
  // which the test has yet to give. The future comes from std::async, so its destructor waits for
  // that thread to end.
  std::future<LoopbackReply> pair(std::string body = R"({"label":"Work laptop"})",
                                  std::vector<std::string> headers = {"Origin: " + std::string(capture_server::extension_origin())}) {
    // Read here and captured by value with the body and headers, so the sending thread does not
    // touch the fixture.
    int port = servers_[0]->port();
    return std::async(std::launch::async, [port, body, headers] {
      return testing::loopback_call(port, false, {"POST", "/api/clipper/pair", body, headers, ""}, 10s);
    });
  }
  // The request id of the pair-request event number `n` (from 0), once sent.
  std::string request_id(size_t n = 0) {
    // The event comes from another thread, so this polls: 500 tries with 5 ms between them, about
    // 2.5 seconds.
    for (int i = 0; i < 500; ++i) {
      // Starts again at 0 on each try because the whole event list is walked again. Only
      // pair-request events raise it: with n = 1 the first is compared as 0 and passed over, the
      // second as 1 and returned.
      size_t seen = 0;
      for (const auto& e : events())
        if (e.event == "clipper:pair-request" && seen++ == n) return e.payload["requestId"];
      std::this_thread::sleep_for(5ms);
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // and the caller goes on with an empty id.
    ADD_FAILURE() << "no pairing request was shown";
    return "";
  }
  // Returns the label of the first request in the event list, so a test that pairs several times
  // has to clear the events in between. Null means that no request was shown.
  Json label_shown() {
    for (const auto& e : events())
      if (e.event == "clipper:pair-request") return e.payload["label"];
    return nullptr;
  }

  // Atomic because the test sets it while the desk's check reads it on another thread.
  std::atomic<bool> signed_in_{true};
  Expected<records::IssuedToken> issued_ = records::IssuedToken{"tok-1", "secret-token"};
  // Filled by the desk's issue function, so tests look at it only once the reply is in.
  std::vector<std::string> issued_labels_;
  PendingPair slot_;
  // The wait of two seconds keeps the time-out tests short. What the lambdas and the desk use is
  // declared above it, and so is destroyed after it.
  std::unique_ptr<PairDesk> desk_ = std::make_unique<PairDesk>(PairServices{
      shell(), [this] { return signed_in_.load(); },
      [this](const std::string& label) {
        issued_labels_.push_back(label);
        return issued_;
      },
      2s, &slot_});
  // Goes through desk_ at the time of the request, so a test can put another desk in place while
  // the servers keep running.
  capture_server::Loopback loopback_{states().library, shell(),
                           [this](platform::HttpRequest r, platform::HttpServer::Respond respond) {
                             desk_->handle(std::move(r), std::move(respond));
                           }};
  std::vector<std::unique_ptr<capture_server::LoopbackServer>> servers_;
};

TEST_F(PairingTest, ApprovalHandsTheTokenBack) {
  auto reply = pair();
  // request_id() blocks until the request has been shown, so the answer names a pairing that is
  // already waiting.
  slot_.answer(request_id(), true);
  auto r = reply.get();
  EXPECT_EQ(r.status, 200);
  // Compared as text, so the order of the keys counts as well.
  EXPECT_EQ(r.text, R"({"id":"tok-1","ok":true,"token":"secret-token"})");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), capture_server::extension_origin());
  EXPECT_EQ(issued_labels_, std::vector<std::string>{"Work laptop"});
  EXPECT_TRUE(slot_.empty());
}

TEST_F(PairingTest, RefusalsAndOutcomes) {
  struct Case {
    std::string name;
    std::vector<std::string> headers;
    bool signed_in;
    // Every row of this table holds a value, and the dereference in the loop relies on that.
    std::optional<bool> answer;  // none: no answer
    Expected<records::IssuedToken> issued;
    int status;
    std::string error;
  };
  const std::string ext = "Origin: " + std::string(capture_server::extension_origin());
  const records::IssuedToken token{"t", "s"};
  // Each row spoils one step and leaves the others good, so the status tells which step refused.
  // The origin is compared with its case. A session lost between the check and the issue comes
  // back as the error "signed_out" and gives 409, where other issue errors give 502.
  const std::vector<Case> cases = {
      {"no origin", {}, true, true, token, 403, "origin"},
      {"origin in capitals", {"Origin: " + to_upper(std::string(capture_server::extension_origin()))}, true, true, token, 403,
       "origin"},
      {"signed out", {ext}, false, true, token, 409, "signed_out"},
      {"declined", {ext}, true, false, token, 403, "declined"},
      {"issue refused", {ext}, true, true, unexpected(std::string("500: boom")), 502, "issue_failed"},
      {"signed out at issue", {ext}, true, true, unexpected(std::string("signed_out")), 409, "signed_out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, request_id() would find the request of an earlier case as number 0.
    take_events();
    signed_in_ = c.signed_in;
    issued_ = c.issued;
    ::testing::internal::CaptureStderr();
    auto reply = pair("{}", c.headers);
    // Only cases that pass the origin and signed-in checks show a request; asking for the id in
    // the others would run through the whole polling and record a failure. The status alone does
    // not decide, since "declined" is a 403 too and does need an answer.
    if (c.status != 403 || c.error != "origin") {
      if (c.signed_in) slot_.answer(request_id(), *c.answer);
    }
    auto r = reply.get();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, R"({"error":")" + c.error + R"(","ok":false})");
    if (c.error == "issue_failed") {
      EXPECT_NE(log.find("[clipper-pair] issue failed: 500: boom"), std::string::npos);
    }
    // A request refused before the user is asked must not open a dialog, so no event at all may
    // have been sent.
    if (!c.signed_in || c.error == "origin") {
      EXPECT_TRUE(take_events().empty());
    }
    // A slot left taken would turn the next case into a 429.
    EXPECT_TRUE(slot_.empty());
  }
}

TEST_F(PairingTest, OneWaitsAtATimeAndOnlyItsOwnAnswerCounts) {
  auto first = pair();
  // Once the id is known the first pairing holds the slot, so the second is certain to find it
  // busy.
  const std::string id = request_id();
  auto second = pair().get();
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.text, R"({"error":"busy","ok":false})");
  answer("someone-else", true);  // the process's slot: not this desk's
  // Well formed, but not the id that is waiting: the slot must stay taken.
  slot_.answer("00000000-0000-4000-8000-000000000000", true);
  EXPECT_FALSE(slot_.empty());
  slot_.answer(id, true);
  EXPECT_EQ(first.get().status, 200);
}

TEST_F(PairingTest, NoAnswerTimesOutAndALateAnswerChangesNothing) {
  auto reply = pair();
  const std::string id = request_id();
  // One character too many makes it another id, so it does not count and the desk's two seconds
  // run out.
  slot_.answer(id + "x", true);
  auto r = reply.get();
  EXPECT_EQ(r.status, 408);
  EXPECT_EQ(r.text, R"({"error":"timeout","ok":false})");
  EXPECT_TRUE(slot_.empty());
  // The slot is empty by now, so the approval finds nobody waiting and no token is issued.
  slot_.answer(id, true);
  EXPECT_TRUE(issued_labels_.empty());
  std::vector<testing::Emitted> closed;
  for (const auto& e : events())
    if (e.event == "clipper:pair-closed") closed.push_back(e);
  // Exactly one closing event, whose payload is the bare id and not an object.
  EXPECT_EQ(closed, (std::vector<testing::Emitted>{{"clipper:pair-closed", Json(id)}}));
  // The command answers null whatever the id.
  EXPECT_TRUE(ok("clipper_pair_answer", Json{{"requestId", id}, {"allow", true}}).is_null());
}

// An extension that gave up before the user answered gets nothing, and the
// log says the answer could not be sent.
TEST_F(PairingTest, AnAnswerToAnExtensionThatLeftIsLogged) {
  const int port = servers_[0]->port();
  // pair() would hold its connection until the reply, and this test has to drop it while the
  // request still waits.
  testing::RawConnection extension(port);
  const std::string body = R"({"label":"Work laptop"})";
  extension.send("POST /api/clipper/pair HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nOrigin: " + std::string(capture_server::extension_origin()) +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n" + body);
  // The id shows that the server has taken in the whole request before the connection goes away.
  const std::string id = request_id();
  extension.reset();
  ::testing::internal::CaptureStderr();
  slot_.answer(id, false);
  desk_.reset();      // the answer is given
  servers_.clear();   // and settled
  // Read only after desk and servers are gone, because the line may be written on one of their
  // threads.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[clipper-pair] respond error: "), std::string::npos) << log;
}

// A browser sends its next request on a kept-alive connection, and takes
// a 408 there for the server closing an idle connection: it sends the
// request again, so one pairing that nobody answered opened two or three
// dialogs. Every answer closes its connection; the pairing is asked once.
TEST_F(PairingTest, AKeptAliveConnectionNeverCarriesThePairingTwice) {
  const int port = servers_[0]->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string origin = "Origin: " + std::string(capture_server::extension_origin()) + "\r\n";
  const std::string body = R"({"label":"Work laptop"})";
  const std::string pairing = "POST /api/clipper/pair HTTP/1.1\r\n" + host + origin +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // What the browser does with one fetch() of the pairing.
  auto fetch = [&](testing::RawConnection& kept, bool reusable) {
    // A 408 on the kept connection falls through to a second send on a fresh one; another status
    // is returned at once.
    if (reusable) {
      kept.send(pairing);
      LoopbackReply r = testing::reply_of(kept.receive_response(10s));
      if (r.status != 408) return r;
    }
    testing::RawConnection fresh(port);
    fresh.send(pairing);
    return testing::reply_of(fresh.receive_response(10s));
  };
  testing::RawConnection kept(port);
  kept.send("GET /ping HTTP/1.1\r\n" + host + origin + "\r\n");
  const LoopbackReply ping = testing::reply_of(kept.receive_response());
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.header("Connection"), "close");
  // Gives the server up to one second to close. A connection still open after that counts as
  // reusable, and fetch would then send the pairing on it.
  const bool reusable = !kept.closed_by_server(1s);
  EXPECT_FALSE(reusable);
  // Nobody answers, so the 408 comes after the desk's two seconds, well inside the ten that fetch
  // allows.
  const LoopbackReply r = fetch(kept, reusable);
  EXPECT_EQ(r.status, 408);
  EXPECT_EQ(r.header("Connection"), "close");
  size_t asked = 0;
  for (const auto& e : events()) asked += e.event == "clipper:pair-request";
  EXPECT_EQ(asked, 1u);
}

// The application's end stops the desk: a request still waiting for the
// user is answered at once, not after its two minutes, and nothing waits.
// The signed-in check reads the credential store, which can be slow: it runs
// on the pairing request's thread, and the listener answers /ping meanwhile.
TEST_F(PairingTest, TheListenerServesWhileTheSignedInCheckRuns) {
  // Two promises put the threads in order: `entered` tells the test that the check has begun,
  // `release` lets the check end.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  std::atomic<bool> entered_once{false};
  desk_ = std::make_unique<PairDesk>(PairServices{
      shell(),
      [&] {
        // set_value() throws on a second call, so the exchange lets only the first run of the
        // check through.
        if (!entered_once.exchange(true)) entered.set_value();
        released.wait();
        return false;
      },
      [this](const std::string&) { return issued_; }, 2s, &slot_});
  auto reply = pair();
  // From here the check is known to be blocked, so the ping below really overlaps it.
  entered.get_future().wait();
  const int port = servers_[0]->port();
  auto ping = testing::loopback_call(port, false, {"GET", "/ping", "", {}, ""}, 5s);
  // Has to come before reply.get(): the pairing's answer depends on the check returning.
  release.set_value();
  EXPECT_EQ(ping.status, 200);
  auto r = reply.get();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.text, R"({"error":"signed_out","ok":false})");
}

TEST_F(PairingTest, StoppingTheDeskEndsTheWait) {
  // Takes the long kAnswerWait in place of two seconds. With the short one the request could
  // expire by itself within the five seconds allowed below, and the test would prove nothing about
  // stop().
  desk_ = std::make_unique<PairDesk>(PairServices{
      shell(), [] { return true; }, [this](const std::string&) { return issued_; }, kAnswerWait, &slot_});
  auto reply = pair();
  const std::string id = request_id();
  desk_->stop();
  ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
  auto r = reply.get();
  // The extension sees a stop exactly as it sees an expired wait: the same status and the same
  // body.
  EXPECT_EQ(r.status, 408);
  EXPECT_EQ(r.text, R"({"error":"timeout","ok":false})");
  EXPECT_TRUE(slot_.empty());
  slot_.answer(id, true);  // too late: nothing is asked any more
}

TEST_F(PairingTest, LabelsAndTheDevelopmentOrigin) {
  struct Case {
    std::string body;
    std::string label;
  };
  // A label of 80 letters is cut to 60, runs of blanks shrink to one, and a label of nothing but
  // control characters and blanks becomes "Chrome", as does a body that is not JSON. Of the two
  // bodies over 5000 bytes, the one padded with blanks keeps its label, while the one whose label
  // is that long gets the default and not a cut label.
  const std::vector<Case> cases = {
      {R"({"label":")" + std::string(80, 'a') + R"("})", std::string(60, 'a')},
      {R"({"label":"\u0001 \t\u0085\n"})", "Chrome"},
      {R"({"label":"  Firefox \n at   home "})", "Firefox at home"},
      {"not json", "Chrome"},
      {R"({"label":"Edge"})" + std::string(5000, ' '), "Edge"},
      {R"({"label":")" + std::string(5000, 'x') + R"("})", "Chrome"},
  };
  testing::ScopedEnv dev("MOSK_CLIPPER_DEV_ORIGIN", std::string(kDevOrigin));
  for (const auto& c : cases) {
    take_events();
    auto reply = pair(c.body, {"Origin: " + std::string(kDevOrigin)});
    // Declined in each case, since only the label shown matters here.
    slot_.answer(request_id(), false);
    // A refused origin would give 403 too; the label check on the next line proves that the
    // request got as far as the user.
    EXPECT_EQ(reply.get().status, 403);
    EXPECT_EQ(label_shown(), c.label) << c.body.substr(0, 40);
  }
}

TEST(PairingOrigin, TheDevelopmentOriginMustLookLikeAnExtension) {
  // Each value is both configured and tried as the origin, so a refusal is due to its form and not
  // to a mismatch. The second is one slash short of the extension scheme.
  for (auto [value, allowed] : std::vector<std::pair<std::string, bool>>{
           {"chrome-extension://x", true}, {"chrome-extension:/", false}, {"https://example.org/abcdefgh", false}}) {
    testing::ScopedEnv dev("MOSK_CLIPPER_DEV_ORIGIN", value);
    EXPECT_EQ(capture_server::origin_allowed(value), allowed) << value;
    // The extension's own origin stays allowed whatever the variable holds.
    EXPECT_TRUE(capture_server::origin_allowed(capture_server::extension_origin()));
  }
  testing::ScopedEnv wait("MOSK_PAIRING_WAIT_S", "3");
  EXPECT_EQ(answer_wait(), 3s);
  // Overrides the value set just above. A wait of 0 is not accepted and gives the default.
  testing::ScopedEnv bad_wait("MOSK_PAIRING_WAIT_S", "0");
  EXPECT_EQ(answer_wait(), kAnswerWait);
}

}  // namespace
}  // namespace mosk::clipper_pair
