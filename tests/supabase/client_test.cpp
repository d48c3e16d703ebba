// The hosted-backend client against the fake backend: addresses from the
// environment at each request, the exact requests, and every answer mapped
// to its result or failure text.
#include "supabase/client.h"

#include <gtest/gtest.h>

#include "support/account_fixture.h"

namespace mosk::testing {
namespace supabase_client_test {

using namespace std::chrono_literals;

// Leaves out three headers so that a comparison covers the remaining ones. The order of arrival is
// kept, so comparing the result with a list checks the order as well as the values.
http::Headers own_headers(const LoggedRequest& r) {
  http::Headers out;
  for (const http::Header& h : r.headers)
    if (h.name != "Host" && h.name != "Accept" && h.name != "Content-Length") out.push_back(h);
  return out;
}

// These overloads flatten a result into one string, so that success and failure can be compared in
// the same way: a value gets the prefix "ok: ", a failure stands as its bare text.
std::string failure_of(const Expected<std::string>& e) { return e ? "ok: " + *e : e.error(); }
std::string failure_of(const Expected<void>& e) { return e ? "ok" : e.error(); }
// Shows the access token first, then the refresh token, whatever their order in the answer. Of a
// failure only the text appears; its status, body and refused token need checks of their own.
std::string failure_of(const Expected<supabase::TokenPair, supabase::TokenFailure>& e) {
  return e ? "ok: " + e->access_token + " " + e->refresh_token : e.error().text;
}

class SupabaseClient : public AccountTest {};

TEST_F(SupabaseClient, AddressesAndKeyAreReadAtEveryRequest) {
  EXPECT_EQ(supabase::base_url(), backend_.base_url());
  EXPECT_EQ(supabase::anon_key(), "test-anon-key");
  backend_.script("POST", "/rest/v1/feedback", {{201, {}, "[]"}});
  EXPECT_EQ(failure_of(supabase::insert_row("feedback", "{\"a\":1}", "tok")), "ok: []");

  // A second backend with an answer of its own: the reply's id 2 and the logged key show which
  // address and key the request used.
  FakeBackend other;
  other.script("POST", "/rest/v1/feedback", {{201, {}, "[{\"id\":2}]"}});
  {
    // Both variables hold for this block alone, so each block below starts again from the
    // fixture's address and key.
    ScopedEnv url("MOSK_SUPABASE_URL", other.base_url()), key("MOSK_SUPABASE_ANON_KEY", std::string("second-key"));
    EXPECT_EQ(failure_of(supabase::insert_row("feedback", "{}", "tok")), "ok: [{\"id\":2}]");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(http::header_value(other.requests()[0].headers, "apikey"), "second-key");
  }
  {
    // With the variables removed, the client falls back to its built-in address and key.
    ScopedEnv unset_url("MOSK_SUPABASE_URL", std::nullopt), unset_key("MOSK_SUPABASE_ANON_KEY", std::nullopt);
    EXPECT_EQ(supabase::base_url(), "https://backend.mosk.invalid");
    const std::string key = supabase::anon_key();
    EXPECT_EQ(key.size(), 208u);
    // The built-in key is checked by its shape alone: two dots, so three parts.
    EXPECT_EQ(std::count(key.begin(), key.end(), '.'), 2);
  }
  {
    ScopedEnv invalid("MOSK_SUPABASE_URL", std::string("http://\xff\xfe"));
    EXPECT_EQ(supabase::base_url(), "https://backend.mosk.invalid") << "not valid UTF-8: the built-in value";
  }
  {
    // Set but empty: used as it stands, so the address is the bare path.
    ScopedEnv empty("MOSK_SUPABASE_URL", std::string());
    // The reason after the prefix is the transport's own wording, so the test asks only that the
    // prefix is there and that something follows it.
    const std::string failure = failure_of(supabase::insert_row("feedback", "{}", "tok"));
    EXPECT_TRUE(failure.starts_with("insert feedback: ")) << failure;
    EXPECT_NE(failure, "insert feedback: ");
  }
  // Only the first insert reached the fixture's backend; the later ones went to the other backend
  // or failed without an address.
  EXPECT_EQ(backend_.requests().size(), 1u);
}

// Makes one call of each kind, then compares the log with a list in the same order. Sign-in and
// refresh have no scripted reply here; their results are dropped, as the test reads only what was
// sent.
TEST_F(SupabaseClient, RequestsCarryTheirHeadersInOrder) {
  backend_.script("POST", "/rest/v1/tester_feedback", {{201, {}, "[]"}});
  backend_.script("POST", "/storage/v1/object/feedback-screenshots/u1/shot.png", {{200, {}, "{\"Key\":\"x\"}"}});
  backend_.script("POST", "/functions/v1/delete-account", {{200, {}, ""}});
  (void)supabase::insert_row("tester_feedback", "{\"x\":1}", "T1");
  // The length 6 is given because the body holds a zero byte: built from the bare literal, the
  // string would end after four bytes, and the test would not show that binary data arrives whole.
  EXPECT_EQ(failure_of(supabase::upload_object("feedback-screenshots", "u1/shot.png", "image/png",
                                               std::string("\x89PNG\0\1", 6), "T2")),
            "ok: u1/shot.png");
  (void)supabase::delete_account("T3", "a@b.no");
  (void)supabase::sign_in_anonymously();
  (void)supabase::refresh_tokens("R1");

  const auto logged = backend_.requests();
  // Stops the test here on a wrong count, since the loop below reads the log by the index of the
  // expected list.
  ASSERT_EQ(logged.size(), 5u);
  struct Expect {
    std::string target;
    http::Headers headers;
    std::string body;
  };
  // Must stay in the order of the calls above, as entry i is compared with request i. A header
  // list is compared in order too, so moving a header in the client fails this test.
  const std::vector<Expect> expected = {
      {"/rest/v1/tester_feedback",
       {{"Authorization", "Bearer T1"},
        {"apikey", "test-anon-key"},
        {"Content-Type", "application/json"},
        {"Prefer", "return=representation"}},
       "{\"x\":1}"},
      {"/storage/v1/object/feedback-screenshots/u1/shot.png",
       {{"Authorization", "Bearer T2"},
        {"apikey", "test-anon-key"},
        {"Content-Type", "image/png"},
        {"x-upsert", "false"}},
       std::string("\x89PNG\0\1", 6)},
      {"/functions/v1/delete-account",
       {{"Authorization", "Bearer T3"},
        {"apikey", "test-anon-key"},
        {"Content-Type", "application/json"},
        {"x-region", "eu-north-1"}},
       "{\"confirm_email\":\"a@b.no\"}"},
      {"/auth/v1/signup", {{"apikey", "test-anon-key"}, {"Content-Type", "application/json"}}, "{}"},
      {"/auth/v1/token?grant_type=refresh_token",
       {{"apikey", "test-anon-key"}, {"Content-Type", "application/json"}},
       "{\"refresh_token\":\"R1\"}"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(logged[i].method, "POST");
    EXPECT_EQ(logged[i].target, expected[i].target);
    EXPECT_EQ(own_headers(logged[i]), expected[i].headers) << expected[i].target;
    EXPECT_EQ(logged[i].body, expected[i].body) << expected[i].target;
  }
}

TEST_F(SupabaseClient, AnswersMapToResultsAndFailureTexts) {
  struct Case {
    std::string name;
    // Holds the target alone, without a method; the loop scripts each case as a POST.
    std::string method_target;  // what to script
    ScriptedReply reply;
    // Returning plain text lets calls with different result types share one table.
    std::function<std::string()> call;
    std::string expected;
  };
  // The query string is part of the target that the backend matches, so it is scripted along with
  // the path.
  const std::string refresh = "/auth/v1/token?grant_type=refresh_token";
  auto insert = [] { return failure_of(supabase::insert_row("feedback", "{}", "t")); };
  auto upload = [] { return failure_of(supabase::upload_object("b", "p/q.png", "image/png", "x", "t")); };
  auto remove = [] { return failure_of(supabase::delete_account("t", "a@b.no")); };
  auto anon = [] { return failure_of(supabase::sign_in_anonymously()); };
  auto renew = [] { return failure_of(supabase::refresh_tokens("r")); };
  // An error status gives the operation, the status and the body, as in "insert feedback: 409
  // ..."; a status that is neither success nor error, such as 304, gives "insert returned 304: ".
  // Account deletion gives short codes instead: 401 and 404 have fixed ones, a textual "error" in
  // the body is passed on, and anything else becomes "delete_failed". An insert whose body is not
  // valid UTF-8 still succeeds, with empty text, because the row was accepted.
  const std::vector<Case> cases = {
      {"insert 201", "/rest/v1/feedback", {201, {}, "[]"}, insert, "ok: []"},
      {"insert 409",
       "/rest/v1/feedback",
       {409, {}, "{\"code\":\"23505\"}"},
       insert,
       "insert feedback: 409 {\"code\":\"23505\"}"},
      {"insert 304", "/rest/v1/feedback", {304, {}, ""}, insert, "insert returned 304: "},
      {"insert unreadable body", "/rest/v1/feedback", {200, {}, "\xff\xfe"}, insert, "ok: "},
      {"upload 200", "/storage/v1/object/b/p/q.png", {200, {}, "{}"}, upload, "ok: p/q.png"},
      {"upload 409", "/storage/v1/object/b/p/q.png", {409, {}, "exists"}, upload, "upload b/p/q.png: 409 exists"},
      {"upload 302", "/storage/v1/object/b/p/q.png", {302, {{"Location", "/x"}}, ""}, upload, "upload returned 302: "},
      {"delete 200", "/functions/v1/delete-account", {200, {}, "whatever"}, remove, "ok"},
      {"delete 401", "/functions/v1/delete-account", {401, {}, "{\"error\":\"x\"}"}, remove, "session_expired"},
      {"delete 404", "/functions/v1/delete-account", {404, {}, ""}, remove, "unavailable"},
      {"delete 400 code",
       "/functions/v1/delete-account",
       {400, {}, "{\"error\":\"confirm_mismatch\"}"},
       remove,
       "confirm_mismatch"},
      {"delete 500 not JSON", "/functions/v1/delete-account", {500, {}, "<html>"}, remove, "delete_failed"},
      {"delete 500 error not text",
       "/functions/v1/delete-account",
       {500, {}, "{\"error\":5}"},
       remove,
       "delete_failed"},
      {"anon 200", "/auth/v1/signup", {200, {}, "{\"access_token\":\"A\",\"refresh_token\":\"R\"}"}, anon, "ok: A R"},
      {"anon 422", "/auth/v1/signup", {422, {}, "disabled"}, anon, "anonymous sign-in returned 422: disabled"},
      {"anon no refresh",
       "/auth/v1/signup",
       {200, {}, "{\"access_token\":\"A\"}"},
       anon,
       "anonymous sign-in response missing refresh_token"},
      {"refresh ok", refresh, {200, {}, "{\"refresh_token\":\"R2\",\"access_token\":\"A2\"}"}, renew, "ok: A2 R2"},
      {"refresh no refresh token",
       refresh,
       {200, {}, "{\"access_token\":\"A2\"}"},
       renew,
       "refresh response missing refresh_token"},
      {"refresh access not text",
       refresh,
       {200, {}, "{\"access_token\":5,\"refresh_token\":\"R\"}"},
       renew,
       "refresh response missing access_token"},
      {"refresh not an object", refresh, {200, {}, "[1]"}, renew, "refresh response missing access_token"},
      {"refresh refused",
       refresh,
       {400, {}, "{\"msg\":\"Invalid Refresh Token: Already Used\"}"},
       renew,
       "refresh returned 400: {\"msg\":\"Invalid Refresh Token: Already Used\"}"},
  };
  for (const Case& c : cases) {
    // Scripted just before its call, because many cases share a target and differ only in the
    // reply.
    backend_.script("POST", c.method_target, {c.reply});
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  backend_.script("POST", refresh, {{200, {}, "not json"}});
  // The parser's own message follows the prefix, so these two cases compare only the start and
  // stay out of the table.
  EXPECT_TRUE(failure_of(supabase::refresh_tokens("r")).starts_with("refresh body: "));
  backend_.script("POST", "/auth/v1/signup", {{200, {}, ""}});
  EXPECT_TRUE(failure_of(supabase::sign_in_anonymously()).starts_with("anonymous sign-in body: "));

  // The refusal keeps what the backend said and which token it refused.
  backend_.script("POST", refresh, {{400, {}, "Invalid Refresh Token: Already Used"}});
  auto refused = supabase::refresh_tokens("R-old");
  // Ends the test if the refresh succeeded, before error() is read from a result that holds none.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(refused.error().body, "Invalid Refresh Token: Already Used");
  // The refused token travels with the failure, so a caller can tell which token the answer was
  // about even if another has been stored since.
  EXPECT_EQ(refused.error().refresh_token, "R-old");
}

TEST_F(SupabaseClient, NoAnswerIsATransportFailure) {
  // The reply is held back for 1500 ms, well beyond the 200 ms limit set next, so the client gives
  // up first.
  backend_.script("POST", "/auth/v1/token?grant_type=refresh_token", {{200, {}, "{}", 1500ms}});
  // Replaces the fixture's limit of 5 s until the end of this test.
  supabase::ScopedTimeLimit quick(200ms);
  auto refused = supabase::refresh_tokens("r");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("refresh request: ")) << refused.error().text;
  EXPECT_NE(refused.error().text.find("timed out"), std::string::npos) << refused.error().text;
  // Status 0 marks a request that got no HTTP answer, which sets it apart from a refusal by the
  // backend.
  EXPECT_EQ(refused.error().status, 0);

  // Nothing is expected to listen on port 1 of the local machine, so each call from here to the
  // end of the test fails to connect.
  ScopedEnv dead("MOSK_SUPABASE_URL", std::string("http://127.0.0.1:1"));
  ::testing::internal::CaptureStderr();
  // Deletion returns only "offline" and writes the detail to stderr, so the output is captured
  // around this one call.
  Expected<void> deleted = supabase::delete_account("t", "a@b.no");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failure_of(deleted), "offline");
  EXPECT_TRUE(log.starts_with("[supabase] delete-account request: ")) << log;
  EXPECT_TRUE(failure_of(supabase::sign_in_anonymously()).starts_with("anonymous sign-in request: "));
  EXPECT_TRUE(failure_of(supabase::upload_object("b", "p", "t", "x", "t")).starts_with("upload b/p: "));
}

// Each proxy variable points at a port where nothing should listen, so a client that obeyed one
// would fail instead of reaching the fake backend.
TEST_F(SupabaseClient, ProxiesOfTheEnvironmentAreNeverUsed) {
  const std::string proxy = "http://127.0.0.1:1";
  ScopedEnv a("https_proxy", proxy), b("http_proxy", proxy), c("HTTPS_PROXY", proxy), d("ALL_PROXY", proxy),
      e("all_proxy", proxy);
  backend_.script("POST", "/rest/v1/feedback", {{201, {}, "[]"}});
  EXPECT_EQ(failure_of(supabase::insert_row("feedback", "{}", "t")), "ok: []");
  // The backend's own log confirms that the request arrived, and just once.
  EXPECT_EQ(backend_.count("POST", "/rest/v1/feedback"), 1u);
}

// Decides whether a failed refresh means that the token itself is spent. The wrong answer matters
// both ways: a passing network fault must not count as a dead token.
TEST(SupabaseDeadRefresh, OnlyTheBodyOfAnErrorStatusCounts) {
  struct Case {
    supabase::TokenFailure failure;
    bool dead;
  };
  // Letter case does not matter: "INVALID_GRANT" and "session Expired" both count. The entries
  // with text alone leave status and body at their defaults, as for a request without an answer,
  // so words like "expired" in a certificate error do not count.
  const std::vector<Case> cases = {
      {{"refresh returned 400: Invalid Refresh Token: Already Used", 400, "Invalid Refresh Token: Already Used"}, true},
      {{"refresh returned 400: ...", 400, "{\"error_code\":\"refresh_token_already_used\"}"}, true},
      {{"refresh returned 400: ...", 400, "{\"error\":\"INVALID_GRANT\"}"}, true},
      {{"refresh returned 400: ...", 400, "{\"code\":\"already_used\"}"}, true},
      {{"refresh returned 401: ...", 401, "session Expired"}, true},
      {{"refresh returned 500: boom", 500, "boom"}, false},
      {{"refresh request: SSL certificate problem: certificate has expired"}, false},
      {{"refresh request: invalid_grant already_used expired"}, false},
      {{"refresh response missing access_token"}, false},
      {{"no refresh token in keychain"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(supabase::is_dead_refresh(c.failure), c.dead) << c.failure.body;
}

}  // namespace
}  // namespace mosk::testing
