// The paired browsers through the commands clipper_paired_list and
// clipper_unpair, and the one renewal every clip request shares, against
// the fake backend and a credential store of the test's.
#include <gtest/gtest.h>

#include "auth/session.h"
#include "clip_cloud/renewal.h"
#include "platform/keychain.h"
#include "support/account_fixture.h"
#include "support/harness.h"

namespace mosk::testing {
namespace clip_cloud_paired_browsers_test {

using namespace std::chrono_literals;

// Replies are scripted and requests counted under path and query together, so a change to the
// selected columns or the order has to be made here too.
const std::string kList = "/rest/v1/clip_tokens?select=id,label,created_at,last_used_at&order=created_at.desc";
const std::string kRefresh = "/auth/v1/token?grant_type=refresh_token";
const std::string kRevoke = "/rest/v1/rpc/revoke_clip_token";

// Joins the fake account backend to the command harness: a test scripts the backend, runs a
// command by name, then looks at both the answer and the requests that arrived.
class PairedBrowsers : public AccountTest, public Harness {
 protected:
  void SetUp() override {
    use_file_store();
    backend_.add_account("u1", Json{{"user_id", "u1"}, {"email", "kari@x.no"}});
  }
  // Background work must end before the fixture's members are destroyed, because it may still be
  // using them.
  void TearDown() override { dispatcher().background().wait_idle(); }
  // Stores a token pair directly, without a login request, so the backend's request list is still
  // empty afterwards. A failed ASSERT leaves only this helper; the calling test goes on.
  void signed_in() {
    supabase::TokenPair pair = backend_.issue_session("u1");
    ASSERT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
  }
};

TEST_F(PairedBrowsers, SignedOutSendsNothing) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err("clipper_paired_list"), "signed_out");
  // The id is well formed, so the answer comes from the missing sign-in and not from the id check.
  EXPECT_EQ(err("clipper_unpair", {{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}}), "signed_out");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[get_access_token] no token found in keychain"), std::string::npos) << log;
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(PairedBrowsers, ListsNewestFirstInTheInterfacesSpelling) {
  signed_in();
  // The rows mix both spellings on purpose: the first uses created_at, the second createdAt. Both
  // must come out in camel case, the null must stay a null, and the unknown field "extra" must be
  // dropped.
  const Json rows = Json::array({Json{{"id", "b2"}, {"label", "Firefox"}, {"created_at", "2026-12-02T10:00:00+00:00"},
                                      {"last_used_at", nullptr}, {"extra", 1}},
                                 Json{{"id", "b1"}, {"label", "Chrome"}, {"createdAt", "2026-11-01T10:00:00+00:00"},
                                      {"lastUsedAt", "2026-11-05T08:00:00+00:00"}}});
  backend_.script("GET", kList, {ScriptedReply{200, {}, rows.dump()}});
  EXPECT_EQ(ok("clipper_paired_list"),
            Json::array({Json{{"id", "b2"}, {"label", "Firefox"}, {"createdAt", "2026-12-02T10:00:00+00:00"},
                              {"lastUsedAt", nullptr}},
                         Json{{"id", "b1"}, {"label", "Chrome"}, {"createdAt", "2026-11-01T10:00:00+00:00"},
                              {"lastUsedAt", "2026-11-05T08:00:00+00:00"}}}));
  const auto requests = backend_.requests();
  // One request is the whole exchange: a session that is still accepted is not renewed first. The
  // ASSERT also guards the index below.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(http::header_value(requests[0].headers, "User-Agent"), "MoskZozorud/0.7.3");
}

// One renewal: a 401 renews the session once and sends again; what the
// second answer says is final.
TEST_F(PairedBrowsers, OneRenewalAfterA401) {
  struct Case {
    std::string name;
    std::vector<ScriptedReply> replies;
    // False deletes the refresh token after sign-in, leaving an access token that the backend then
    // refuses.
    bool keep_refresh_token;
    std::optional<std::string> failure;  // none: the list [] came
    size_t list_requests;
    size_t refresh_requests;
  };
  // Only a 401 starts a renewal. In "renewed" the first list gets 401, one refresh follows and the
  // second list gets 200, so the counts are 2 and 1. A second 401 is final and leaves them the
  // same. Without a refresh token no refresh is sent, which gives 1 and 0. An error body that is
  // not UTF-8 is dropped and only the status stays.
  const std::vector<Case> cases = {
      {"renewed", {ScriptedReply{401}, ScriptedReply{200, {}, "[]"}}, true, std::nullopt, 2, 1},
      {"401 twice", {ScriptedReply{401}, ScriptedReply{401}}, true, "unauthorized", 2, 1},
      {"no refresh token", {ScriptedReply{401}}, false, "signed_out", 1, 0},
      {"error status", {ScriptedReply{500, {}, "boom"}}, true, "500: boom", 1, 0},
      {"unreadable error body", {ScriptedReply{500, {}, "\xff"}}, true, "500: ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the events of earlier cases, so that the search for the auth event below sees this
    // case's alone.
    take_events();
    backend_.script("GET", kList, c.replies);
    // The backend counts over the whole test, so a case is measured as the difference from these
    // starting values.
    const size_t lists_before = backend_.count("GET", kList);
    const size_t refreshes_before = backend_.count("POST", kRefresh);
    signed_in();
    // Has to follow signed_in(), which stores both tokens.
    if (!c.keep_refresh_token) platform::keychain_delete(platform::keys::kRefreshToken);
    ::testing::internal::CaptureStderr();
    const Answer answer = call("clipper_paired_list");
    ::testing::internal::GetCapturedStderr();
    if (c.failure) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, *c.failure);
    } else {
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.value, Json::array());
    }
    EXPECT_EQ(backend_.count("GET", kList) - lists_before, c.list_requests);
    EXPECT_EQ(backend_.count("POST", kRefresh) - refreshes_before, c.refresh_requests);
    // An empty failure compares unequal to the text, so only the case without a refresh token gets
    // in here. The end of its session must also have been announced as an event.
    if (c.failure == "signed_out") {
      bool changed = false;
      for (const Emitted& e : events()) changed = changed || e.event == "mosk:auth-changed";
      EXPECT_TRUE(changed);
    }
  }
}

TEST_F(PairedBrowsers, ASilentBackendIsATransportFailureWithoutRenewal) {
  signed_in();
  supabase::ScopedTimeLimit limit(300ms);
  // The reply is held back for 2000 ms against a limit of 300 ms, so the request gives up long
  // before the 200 arrives.
  backend_.script("GET", kList, {ScriptedReply{200, {}, "[]", 2000ms}});
  const Answer answer = call("clipper_paired_list");
  ASSERT_FALSE(answer.ok);
  // The type is checked first because get<std::string>() throws on any other. The wording of the
  // failure is left open: it must only be neither empty nor "unauthorized".
  ASSERT_TRUE(answer.value.is_string());
  EXPECT_NE(answer.value, "unauthorized");
  EXPECT_FALSE(answer.value.get<std::string>().empty());
  EXPECT_EQ(backend_.count("POST", kRefresh), 0u);
}

TEST_F(PairedBrowsers, UnpairChecksTheIdAndSendsItAsGiven) {
  signed_in();
  EXPECT_EQ(err("clipper_unpair", {{"id", "123"}}), "bad id");
  EXPECT_EQ(backend_.count("POST", kRevoke), 0u);
  // Capitals pass the id check and must reach the backend unchanged; lower-casing them would break
  // the comparison of the body.
  const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  EXPECT_EQ(ok("clipper_unpair", {{"id", upper}}), nullptr);
  const auto requests = backend_.requests();
  // One request in all, which is the valid id's; the refused id sent none.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"p_id":")" + upper + R"("})");
}

TEST_F(PairedBrowsers, IssuedTokensAreReadStrictly) {
  signed_in();
  // A session here is two functions, one that fetches the access token and one that renews it.
  // Neither answer below is a 401, so an empty renewal will do.
  const clip_cloud::Session session = {[] { return auth::get_access_token(); },
                                       [](const std::string&) { return clip_cloud::Renewal{}; }};
  auto issued = clip_cloud::issue_clip_token(session, "Firefox on laptop");
  ASSERT_TRUE(issued) << issued.error();
  EXPECT_FALSE(issued->token.empty());
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"p_label":"Firefox on laptop"})");
  // The answer is a 200 with an id but no token. That must become an error naming the absent
  // field, not a token that is empty.
  backend_.script("POST", "/rest/v1/rpc/issue_clip_token", {ScriptedReply{200, {}, R"({"id":"x"})"}});
  auto missing = clip_cloud::issue_clip_token(session, "b");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("token"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace mosk::testing
