// ai_summarize through the dispatcher against the fake web application:
// the request body, the failure kinds and the absence of any renewal.
#include <gtest/gtest.h>

#include "auth/session.h"
#include "support/account_fixture.h"
#include "support/harness.h"

namespace mosk::testing {
namespace ai_summarize_test {

using namespace std::chrono_literals;

const std::string kSummarize = "/api/zozorud/ai/summarize";
// Used only to count token renewals, which must stay at zero.
const std::string kRefresh = "/auth/v1/token?grant_type=refresh_token";

// Each test scripts a reply on the fake backend, runs the command through the dispatcher and
// checks the answer or the requests that the backend recorded.
class AiSummarize : public AccountTest, public Harness {
 protected:
  void SetUp() override { use_file_store(); }
  // Background work has to end before the fixture's members, the backend's address among them, are
  // destroyed.
  void TearDown() override { dispatcher().background().wait_idle(); }
  // Returns void because the fatal assertions of GoogleTest can only be used in such functions.
  // The token is kept so that a test can compare it with the header sent.
  void signed_in() {
    supabase::TokenPair pair = backend_.issue_session("u1");
    ASSERT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
    token_ = pair.access_token;
  }
  // The defaults give the smallest request that is accepted: a null room and an alternative with
  // only a name.
  static Json args(Json room = nullptr, Json chosen = Json{{"name", "Oak table"}}) {
    return Json{{"productName", "Dining table"}, {"room", std::move(room)}, {"chosenAlternative", std::move(chosen)}};
  }
  // Base classes are constructed before this member, so `backend_` already has its address here.
  ScopedEnv web_{"MOSK_WEB_BASE", backend_.base_url()};
  std::string token_;
};

TEST_F(AiSummarize, SignedOutSendsNothing) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err("ai_summarize", args()), (Json{{"kind", "NotAuthenticated"}}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(AiSummarize, TheRequestCarriesTheTokenAndOnlyTheGivenMembers) {
  signed_in();
  // One scripted reply answers both calls below. The escaped dash in the raw JSON must come back
  // as the real character.
  backend_.script("POST", kSummarize, {ScriptedReply{200, {}, R"({"summary":"Solid oak \u2014 lasts.","model":"m"})"}});
  EXPECT_EQ(ok("ai_summarize", args()), "Solid oak \u2014 lasts.");
  EXPECT_EQ(ok("ai_summarize", args("Kitchen", Json{{"name", "Oak"}, {"unitPrice", 1200.5}, {"qty", 2},
                                                      {"itemNo", "T-1"}, {"extra", "dropped"}})),
            "Solid oak \u2014 lasts.");
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Compared as exact text: a null room is left out instead of being sent as null, and the members
  // come in alphabetical order.
  EXPECT_EQ(requests[0].body, R"({"chosenAlternative":{"name":"Oak table"},"productName":"Dining table"})");
  // Parsed before comparing, so the number format does not matter here; the unknown member "extra"
  // must be gone.
  EXPECT_EQ(Json::parse(requests[1].body),
            (Json{{"chosenAlternative", {{"itemNo", "T-1"}, {"name", "Oak"}, {"qty", 2.0}, {"unitPrice", 1200.5}}},
                  {"productName", "Dining table"},
                  {"room", "Kitchen"}}));
  // Other headers are ignored. "apikey" is let through the filter although it is not expected, so
  // sending one would fail the comparison. The order of the headers counts too.
  http::Headers sent;
  for (const http::Header& h : requests[0].headers)
    if (h.name == "Authorization" || h.name == "User-Agent" || h.name == "Content-Type" || h.name == "apikey")
      sent.push_back(h);
  EXPECT_EQ(sent, (http::Headers{{"Authorization", "Bearer " + token_},
                                 {"User-Agent", "MoskZozorud/0.7.3"},
                                 {"Content-Type", "application/json"}}));
}

// Covers the statuses with a kind of their own, one that falls to "Other" with the status and body
// in its message, and three bodies of a 200 reply that hold no summary text.
TEST_F(AiSummarize, FailuresAsKinds) {
  signed_in();
  struct Case {
    ScriptedReply reply;
    Json expected;  // a "message" of "bad response body: " is matched by its start
  };
  const std::vector<Case> cases = {
      {ScriptedReply{401, {}, "expired"}, Json{{"kind", "NotAuthenticated"}}},
      {ScriptedReply{404, {}, "no"}, Json{{"kind", "NotFound"}}},
      {ScriptedReply{429, {}, "slow down"}, Json{{"kind", "RateLimited"}}},
      {ScriptedReply{503, {}, "down"}, Json{{"kind", "Other"}, {"message", "HTTP 503: down"}}},
      {ScriptedReply{200, {}, "{}"}, Json{{"kind", "Other"}, {"message", "bad response body: "}}},
      {ScriptedReply{200, {}, "not json"}, Json{{"kind", "Other"}, {"message", "bad response body: "}}},
      {ScriptedReply{200, {}, R"({"summary":3})"}, Json{{"kind", "Other"}, {"message", "bad response body: "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    backend_.script("POST", kSummarize, {c.reply});
    const Json answer = err("ai_summarize", args());
    // The text after the prefix is not fixed by the test; it must only be there, so the message
    // has to be longer than the prefix alone.
    if (c.expected.contains("message") && c.expected["message"] == "bad response body: ") {
      EXPECT_EQ(answer["kind"], "Other");
      EXPECT_TRUE(answer["message"].get<std::string>().starts_with("bad response body: ")) << answer;
      EXPECT_GT(answer["message"].get<std::string>().size(), std::string("bad response body: ").size());
    } else {
      EXPECT_EQ(answer, c.expected);
    }
  }
  // A 401 never renews, even with a refresh token stored.
  EXPECT_EQ(backend_.count("POST", kRefresh), 0u);
}

TEST_F(AiSummarize, NoAnswerIsANetworkFailure) {
  signed_in();
  // The reply is scripted with 2000 ms against a limit of 300 ms, so the call gives up first. The
  // limit has to be in place before the call is made.
  supabase::ScopedTimeLimit limit(300ms);
  backend_.script("POST", kSummarize, {ScriptedReply{200, {}, R"({"summary":"late"})", 2000ms}});
  const Json answer = err("ai_summarize", args());
  EXPECT_EQ(answer["kind"], "Network");
  EXPECT_FALSE(answer["message"].get<std::string>().empty());
}

// Signing in first matters: an empty request list then comes from the refused arguments and not
// from a missing session.
TEST_F(AiSummarize, ArgumentsAreCheckedBeforeAnyWork) {
  signed_in();
  const Answer no_name = call("ai_summarize", args(nullptr, Json{{"manufacturer", "X"}}));
  EXPECT_FALSE(no_name.ok);
  // Here the whole chosen alternative is missing, where the call before had one without a name.
  const Answer no_chosen = call("ai_summarize", Json{{"productName", "P"}, {"room", nullptr}});
  EXPECT_FALSE(no_chosen.ok);
  EXPECT_TRUE(backend_.requests().empty());
}

// Leaving out "room" must give the same kind of body as sending null: no room member at all.
TEST_F(AiSummarize, AMissingRoomIsNoRoom) {
  signed_in();
  backend_.script("POST", kSummarize, {ScriptedReply{200, {}, R"({"summary":"ok"})"}});
  EXPECT_EQ(ok("ai_summarize", Json{{"productName", "P"}, {"chosenAlternative", {{"name", "N"}}}}), "ok");
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"chosenAlternative":{"name":"N"},"productName":"P"})");
}

}  // namespace
}  // namespace mosk::testing
