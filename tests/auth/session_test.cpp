// The signed-in session and the anonymous identity against the fake
// backend's rotating refresh tokens: storing, renewing, the dead-token rule
// and renewals that overlap.
#include "auth/session.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "auth/clip_poller.h"
#include "clip_cloud/renewal.h"
#include "platform/keychain.h"
#include "support/account_fixture.h"

namespace mosk::testing {
namespace auth_session_test {

using namespace std::chrono_literals;
using Kind = auth::RefreshOutcome::Kind;

const std::string kRefreshTarget = "/auth/v1/token?grant_type=refresh_token";

class Session : public AccountStoreTest {
 protected:
  void SetUp() override {
    AccountStoreTest::SetUp();
    if (IsSkipped()) return;
    clear_all();
  }
  void TearDown() override {
    if (!IsSkipped()) clear_all();
  }
  static void clear_all() {
    for (std::string_view key :
         {platform::keys::kAccessToken, platform::keys::kRefreshToken, platform::keys::kProfileJson, platform::keys::kDisplayName,
          platform::keys::kFirstLaunchAt, platform::keys::kAnonAccessToken, platform::keys::kAnonRefreshToken})
      platform::keychain_delete(key);
  }
  // A signed-in user as a code exchange leaves it: a pair from the backend
  // and a cached profile, plus the keys a sign-out must not touch.
  supabase::TokenPair sign_in() {
    supabase::TokenPair pair = backend_.issue_session("user-7");
    EXPECT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
    EXPECT_TRUE(platform::keychain_set(platform::keys::kProfileJson, R"({"user_id":"user-7","email":"k@x.no"})"));
    EXPECT_TRUE(platform::keychain_set(platform::keys::kDisplayName, "Kari"));
    EXPECT_TRUE(platform::keychain_set(platform::keys::kFirstLaunchAt, "1700000000"));
    EXPECT_TRUE(platform::keychain_set(platform::keys::kAnonAccessToken, "anon-a"));
    return pair;
  }
  static std::optional<std::string> stored(std::string_view key) { return platform::keychain_get(key); }
  void expect_session_gone() {
    EXPECT_EQ(stored(platform::keys::kAccessToken), std::nullopt);
    EXPECT_EQ(stored(platform::keys::kRefreshToken), std::nullopt);
    EXPECT_EQ(stored(platform::keys::kProfileJson), std::nullopt);
    // The dead-token rule removes the session alone.
    EXPECT_EQ(stored(platform::keys::kDisplayName), "Kari");
    EXPECT_EQ(stored(platform::keys::kFirstLaunchAt), "1700000000");
    EXPECT_EQ(stored(platform::keys::kAnonAccessToken), "anon-a");
  }
};

TEST_P(Session, StoringAPairAndReadingTheAccessToken) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(auth::get_access_token(), std::nullopt);
  ASSERT_TRUE(auth::store_tokens("a.b.c", "refresh-1"));
  EXPECT_EQ(auth::get_access_token(), "a.b.c");
  EXPECT_EQ(stored(platform::keys::kRefreshToken), "refresh-1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[get_access_token] no token found in keychain\n"
            "[store_tokens] access_token len=5 refresh_token len=9\n"
            "[store_tokens] both tokens written (chunked if needed)\n");
}

TEST_P(Session, ARefreshRotatesAndStoresThePair) {
  const supabase::TokenPair first = sign_in();
  ::testing::internal::CaptureStderr();
  const auth::RefreshOutcome outcome = auth::refresh_session(shell_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(outcome.kind, Kind::Refreshed);
  EXPECT_NE(outcome.access_token, first.access_token);
  EXPECT_EQ(FakeBackend::claims(outcome.access_token)["sub"], "user-7");
  EXPECT_EQ(stored(platform::keys::kAccessToken), outcome.access_token);
  EXPECT_NE(stored(platform::keys::kRefreshToken), first.refresh_token);
  EXPECT_NE(log.find("[supabase] tokens refreshed (new access_token len=" +
                     std::to_string(outcome.access_token.size()) + ")\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(event_names().empty());
  const auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"refresh_token\":\"" + first.refresh_token + "\"}");
}

TEST_P(Session, ARefusedTokenSignsOutOnceAndKeepsEverythingElse) {
  const supabase::TokenPair first = sign_in();
  // Another device used the token first: the backend has rotated it away.
  ASSERT_TRUE(supabase::refresh_tokens(first.refresh_token));
  ::testing::internal::CaptureStderr();
  const auth::RefreshOutcome outcome = auth::refresh_session(shell_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.kind, Kind::SignedOut);
  expect_session_gone();
  EXPECT_EQ(event_names(), std::vector<std::string>{"mosk:auth-changed"});
  EXPECT_NE(log.find("[refresh] token permanently dead: refresh returned 400: "), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid Refresh Token: Already Used"), std::string::npos) << log;
}

TEST_P(Session, NoRefreshTokenSignsOutSilently) {
  ASSERT_TRUE(platform::keychain_set(platform::keys::kAccessToken, "orphan"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::SignedOut);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(stored(platform::keys::kAccessToken), std::nullopt);
  EXPECT_EQ(event_names(), std::vector<std::string>{"mosk:auth-changed"});
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_P(Session, FailuresThatMayPassKeepTheSession) {
  const supabase::TokenPair first = sign_in();
  supabase::ScopedTimeLimit quick(1s);
  struct Case {
    std::string name;
    std::optional<ScriptedReply> reply;  // none: nothing listens
    std::string log_part;
  };
  const std::vector<Case> cases = {
      {"dead port", std::nullopt, "[refresh] transient: refresh request: "},
      {"server error", ScriptedReply{500, {}, "boom"}, "[refresh] transient: refresh returned 500: boom"},
      {"no answer in time", ScriptedReply{200, {}, "{}", 2s}, "[refresh] transient: refresh request: "},
      {"unusable answer", ScriptedReply{200, {}, "{\"access_token\":\"x\"}"},
       "[refresh] transient: refresh response missing refresh_token"},
  };
  for (const Case& c : cases) {
    std::optional<ScopedEnv> dead;
    if (c.reply)
      backend_.script("POST", kRefreshTarget, {*c.reply});
    else
      dead.emplace("MOSK_SUPABASE_URL", std::string("http://127.0.0.1:1"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::Transient) << c.name;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log_part), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(stored(platform::keys::kAccessToken), first.access_token) << c.name;
    EXPECT_EQ(stored(platform::keys::kRefreshToken), first.refresh_token) << c.name;
    EXPECT_EQ(stored(platform::keys::kProfileJson).has_value(), true) << c.name;
  }
  EXPECT_TRUE(event_names().empty());
}

// A failure's own words never sign anyone out: only an error status's body
// is searched for the markers ("expired" in a transport failure's text is
// no verdict on the token).
TEST_P(Session, OnlyTheBackendsRefusalIsAVerdict) {
  sign_in();
  backend_.script("POST", kRefreshTarget, {{200, {}, "{\"expired\":true, \"invalid_grant\":1}"}});
  EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::Transient);
  EXPECT_TRUE(stored(platform::keys::kAccessToken).has_value());
  backend_.script("POST", kRefreshTarget, {{401, {}, "{\"msg\":\"refresh token expired\"}"}});
  EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::SignedOut);
  expect_session_gone();
}

TEST_P(Session, AStoreThatCannotWriteIsTransient) {
  sign_in();
  // The pair stays readable, writes fail: the renewal cannot be kept.
  struct ReadOnly : platform::CredentialStore {
    std::shared_ptr<platform::CredentialStore> inner;
    std::optional<std::string> get(std::string_view s, std::string_view a) override { return inner->get(s, a); }
    Expected<void> set(std::string_view, std::string_view, std::string_view) override {
      return unexpected(std::string("credential store unavailable: read-only"));
    }
    Expected<bool> remove(std::string_view, std::string_view) override {
      return unexpected(std::string("credential store unavailable: read-only"));
    }
  };
  auto read_only = std::make_shared<ReadOnly>();
  read_only->inner = platform::credentials();
  use_store(read_only);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::Transient);
  EXPECT_NE(
      ::testing::internal::GetCapturedStderr().find("[refresh] transient: credential store unavailable: read-only"),
      std::string::npos);
  use_store(read_only->inner);
}

// Eight callers that all found the access token expired: one request, and
// every one of them gets the new token; nobody is signed out by the loser
// of a race with its own rotated token.
TEST_P(Session, OverlappingRefreshesSendOneRequestAndKeepTheSession) {
  sign_in();
  backend_.set_auth_delay(300ms);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<auth::RefreshOutcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      outcomes[i] = auth::refresh_session(shell_);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(backend_.count("POST", kRefreshTarget), 1u);
  for (const auth::RefreshOutcome& o : outcomes) {
    EXPECT_EQ(o.kind, Kind::Refreshed);
    EXPECT_EQ(o.access_token, outcomes[0].access_token);
  }
  EXPECT_EQ(stored(platform::keys::kAccessToken), outcomes[0].access_token);
  EXPECT_TRUE(event_names().empty());
  // The stored refresh token is the live one.
  EXPECT_EQ(auth::refresh_session(shell_).kind, Kind::Refreshed);
}

// A 401 can arrive after another call's renewal has finished: the request
// left with the old token, and the token stored now is already the renewed
// one. That token is the answer; a second renewal would rotate the pair for
// nothing (and race any other device on it).
TEST_P(Session, ALate401OfTheOldTokenTakesTheRenewedOne) {
  const supabase::TokenPair first = sign_in();
  const auth::RefreshOutcome renewed = auth::refresh_session(shell_, first.access_token);
  ASSERT_EQ(renewed.kind, Kind::Refreshed);
  const std::string live_refresh = *stored(platform::keys::kRefreshToken);

  const auth::RefreshOutcome late = auth::refresh_session(shell_, first.access_token);
  EXPECT_EQ(late.kind, Kind::Refreshed);
  EXPECT_EQ(late.access_token, renewed.access_token);
  EXPECT_EQ(backend_.count("POST", kRefreshTarget), 1u);
  EXPECT_EQ(stored(platform::keys::kRefreshToken), live_refresh);

  // A 401 to the renewed token itself renews again.
  const auth::RefreshOutcome again = auth::refresh_session(shell_, renewed.access_token);
  EXPECT_EQ(again.kind, Kind::Refreshed);
  EXPECT_NE(again.access_token, renewed.access_token);
  EXPECT_EQ(backend_.count("POST", kRefreshTarget), 2u);
  EXPECT_TRUE(event_names().empty());
}

// Eight clip requests sent with one token, all answered 401 and at
// different moments, most after the first renewal is over: one renewal, and
// each request is sent again with the renewed token.
TEST_P(Session, ParallelClipRequestsRefusedAtDifferentMomentsRenewOnce) {
  const supabase::TokenPair first = sign_in();
  const std::string list = "/rest/v1/clip_tokens?select=id,label,created_at,last_used_at&order=created_at.desc";
  constexpr int kCalls = 8;
  backend_.set_auth_delay(50ms);
  std::vector<ScriptedReply> replies;
  for (int i = 0; i < kCalls; ++i) replies.push_back(ScriptedReply{401, {}, "{}", std::chrono::milliseconds(150 * i)});
  replies.push_back(ScriptedReply{200, {}, "[]"});
  backend_.script("GET", list, replies);
  std::latch start(kCalls);
  std::vector<std::string> outcomes(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto listed = clip_cloud::list_paired_browsers(auth::clip_session(shell_));
      outcomes[i] = listed ? "ok" : listed.error();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(backend_.count("POST", kRefreshTarget), 1u);
  for (const std::string& o : outcomes) EXPECT_EQ(o, "ok");
  size_t with_first = 0;
  for (const LoggedRequest& r : backend_.requests())
    if (r.target == list && http::header_value(r.headers, "Authorization") == "Bearer " + first.access_token)
      ++with_first;
  EXPECT_EQ(with_first, static_cast<size_t>(kCalls));
  EXPECT_EQ(backend_.count("GET", list), static_cast<size_t>(2 * kCalls));
  EXPECT_TRUE(event_names().empty());
}

TEST_P(Session, TheAnonymousIdentityRenewsAloneAndIsNeverRemoved) {
  EXPECT_EQ(auth::refresh_anonymous_tokens().error().text, "no anonymous refresh token in keychain");
  EXPECT_EQ(auth::refresh_and_store_tokens().error().text, "no refresh token in keychain");
  const supabase::TokenPair anon = backend_.issue_session("anon-1");
  ASSERT_TRUE(platform::keychain_set(platform::keys::kAnonAccessToken, anon.access_token));
  ASSERT_TRUE(platform::keychain_set(platform::keys::kAnonRefreshToken, anon.refresh_token));

  backend_.set_auth_delay(200ms);
  std::latch start(4);
  std::vector<std::string> tokens(4);
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto renewed = auth::refresh_anonymous_tokens();
      tokens[i] = renewed ? *renewed : renewed.error().text;
    });
  for (auto& t : threads) t.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend_.count("POST", kRefreshTarget), 1u);
  for (const std::string& t : tokens) EXPECT_EQ(t, tokens[0]);
  EXPECT_EQ(stored(platform::keys::kAnonAccessToken), tokens[0]);
  EXPECT_EQ(FakeBackend::claims(tokens[0])["sub"], "anon-1");
  EXPECT_EQ(log,
            "[supabase] anonymous tokens refreshed (new access_token len=" + std::to_string(tokens[0].size()) + ")\n");
  EXPECT_EQ(stored(platform::keys::kAccessToken), std::nullopt) << "the signed-in session is another pair";

  // A refused anonymous token is reported and stays where it is.
  const std::string kept = *stored(platform::keys::kAnonRefreshToken);
  backend_.script("POST", kRefreshTarget, {{400, {}, "Invalid Refresh Token: Already Used"}});
  auto refused = auth::refresh_anonymous_tokens();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(supabase::is_dead_refresh(refused.error()));
  EXPECT_EQ(stored(platform::keys::kAnonRefreshToken), kept);
}

TEST_P(Session, ADeadVerdictRemovesOnlyTheTokenItWasAbout) {
  const supabase::TokenPair old_pair = sign_in();
  ASSERT_TRUE(supabase::refresh_tokens(old_pair.refresh_token));  // used up elsewhere
  auto refused = supabase::refresh_tokens(old_pair.refresh_token);
  ASSERT_FALSE(refused);
  // Meanwhile the user signed in again: the verdict on the old token must
  // not remove the new session.
  const supabase::TokenPair fresh = backend_.issue_session("user-7");
  ASSERT_TRUE(auth::store_tokens(fresh.access_token, fresh.refresh_token));
  EXPECT_FALSE(auth::end_session_if_refused(refused.error()));
  EXPECT_EQ(stored(platform::keys::kRefreshToken), fresh.refresh_token);

  // A failure that is no verdict removes nothing either.
  EXPECT_FALSE(
      auth::end_session_if_refused(supabase::TokenFailure{"refresh request: expired", 0, "", fresh.refresh_token}));
  EXPECT_TRUE(stored(platform::keys::kAccessToken).has_value());

  supabase::TokenFailure verdict = refused.error();
  verdict.refresh_token = fresh.refresh_token;
  EXPECT_TRUE(auth::end_session_if_refused(verdict));
  expect_session_gone();
}

INSTANTIATE_TEST_SUITE_P(Both, Session, ::testing::ValuesIn(kStoreKinds), store_kind_name);

TEST(AccountAddresses, WebBaseIsReadAtEachUse) {
  {
    ScopedEnv web("MOSK_WEB_BASE", std::string("http://127.0.0.1:9/app"));
    EXPECT_EQ(auth::web_base(), "http://127.0.0.1:9/app");
  }
  ScopedEnv unset("MOSK_WEB_BASE", std::nullopt);
  EXPECT_EQ(auth::web_base(), "https://app.mosk.invalid");
}

}  // namespace
}  // namespace mosk::testing
