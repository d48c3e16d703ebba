// The account commands through the dispatcher, against the fake backend
// (which also plays the web application) and a credential store of the
// test's: sign-in and its code exchange, the profile, the display name,
// sign-out and account deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/launch.h"
#include "app/mosk_process.h"
#include "auth/account.h"
#include "platform/keychain.h"
#include "auth/session.h"
#include "library/user_library.h"
#include "platform/opener.h"
#include "support/account_fixture.h"
#include "support/harness.h"
#include "support/project_fixture.h"
#include "support/secret_service.h"

namespace mosk::testing {
namespace auth_account_commands_test {

using namespace std::chrono_literals;
namespace keys = platform::keys;

// These targets are used both to script the fake backend's replies and to count the requests it
// received, so they must match the request line exactly, query included.
const std::string kExchange = "/api/zozorud/auth/exchange";
const std::string kMe = "/api/zozorud/me";
const std::string kRefresh = "/auth/v1/token?grant_type=refresh_token";
const std::string kDelete = "/functions/v1/delete-account";
const std::string kRevoke = "/rest/v1/rpc/revoke_clip_token";

// Account deletion is checked against this whole list, so a new credential key belongs here too.
const std::string_view kAllKeys[] = {keys::kAccessToken,  keys::kRefreshToken,          keys::kProfileJson,
                                     keys::kDisplayName,  keys::kDisplayNameSkippedAt, keys::kFirstLaunchAt};

// An absent key gives nullopt, which keeps it apart from a key stored with an empty value.
std::optional<std::string> stored(std::string_view key) { return platform::keychain_get(key); }

// Joins the account fixture, with its fake backend and credential store, to the harness that runs
// commands. Each test starts with a file store, no pending sign-in, one known account and one
// unused code. The URL opener is replaced by one that only notes the address, so no browser
// starts.
class AuthCommands : public AccountTest, public Harness {
 protected:
  void SetUp() override {
    use_file_store();
    // This state is shared by the whole process, so a start or a used code left by an earlier test
    // would change what an exchange answers.
    auth::sign_in_state().clear();
    // The lambda captures this fixture, so the opener it replaces is kept and put back in
    // TearDown. Otherwise later calls would reach a destroyed object.
    previous_opener_ = platform::install_url_opener([this](const std::string& address) {
      std::lock_guard lock(opened_mutex_);
      opened_.push_back(address);
    });
    backend_.add_account("u1", Json{{"user_id", "u1"}, {"email", "kari@x.no"}, {"name", "Kari"},
                                    {"display_name", nullptr}});
    backend_.add_sign_in_code("code-1", "u1");
  }
  void TearDown() override {
    // Background tasks may still be using the fixture, so they have to finish before anything is
    // put back.
    dispatcher().background().wait_idle();
    platform::install_url_opener(previous_opener_);
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  // Names come in the order they were emitted, repeats included, so a test can state the exact
  // sequence.
  std::vector<std::string> event_list() {
    std::vector<std::string> out;
    for (const Emitted& e : events()) out.push_back(e.event);
    return out;
  }
  bool emitted(const std::string& name) {
    auto names = event_list();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Signed in through the commands as the interface does it.
  Json sign_in(const std::string& code = "code-1") {
    // The start has to come first, because an exchange that no start awaits is refused.
    ok("auth_sign_in_start");
    return ok("auth_exchange_code", {{"code", code}});
  }
  // A session stored as an exchange leaves it, without the commands.
  supabase::TokenPair stored_session(const std::string& sub = "u1", bool with_profile = true) {
    // Passing false for with_profile gives a session that has tokens but no cached profile.
    supabase::TokenPair pair = backend_.issue_session(sub);
    EXPECT_TRUE(auth::store_tokens(pair.access_token, pair.refresh_token));
    if (with_profile) {
      EXPECT_TRUE(platform::keychain_set(keys::kProfileJson, json::write_json(backend_.profile(sub))));
    }
    return pair;
  }
  // Each user has a database of their own, named after the user id.
  std::filesystem::path library_file(const std::string& user) const { return config_dir() / "library" / (user + ".db"); }
  void open_library(const std::string& user) {
    ::testing::internal::CaptureStderr();
    // The capture around this call keeps the library's log lines out of the test output.
    // GoogleTest allows one stderr capture at a time, so this helper must not be called while a
    // test is capturing.
    library::open_for_user(states().library, config_dir(), user);
    ::testing::internal::GetCapturedStderr();
  }

  // The backend belongs to a base class and is therefore already running when this initializer
  // asks for its address.
  ScopedEnv web_{"MOSK_WEB_BASE", backend_.base_url()};
  platform::UrlOpener previous_opener_;
  std::mutex opened_mutex_;
  std::vector<std::string> opened_;  // REQUIRES: opened_mutex_
};

TEST_F(AuthCommands, SignInStartOpensTheWebPageOrSaysWhyNot) {
  EXPECT_EQ(ok("auth_sign_in_start"), Json());
  EXPECT_EQ(opened(),
            std::vector<std::string>{backend_.base_url() + "/zozorud/auth?redirect=mosk%3A%2F%2Fauth%2Fcallback"});
  // The start above succeeded and would still be waiting for its callback. Without this clear, the
  // exchange at the end of the test would go through instead of being refused.
  auth::sign_in_state().clear();
  platform::install_url_opener(
      [](const std::string&) { throw std::runtime_error("xdg-open: No such file or directory"); });
  // The text of the opener's exception is added to the command's own message.
  EXPECT_EQ(err("auth_sign_in_start"), "failed to open browser: xdg-open: No such file or directory");
  // No opener installed (a process that is not the program).
  platform::install_url_opener(nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err("auth_sign_in_start"), "failed to open browser: no desktop to open " + backend_.base_url() +
                                           "/zozorud/auth?redirect=mosk%3A%2F%2Fauth%2Fcallback on");
  ::testing::internal::GetCapturedStderr();
  // A page that never opened awaits no callback.
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-1"}}), "no sign-in in progress");
}

TEST_F(AuthCommands, AnExchangeAfterAStartSignsInAndOpensTheLibrary) {
  ::testing::internal::CaptureStderr();
  library::open_local_inbox(states().library, config_dir());
  // This pin is caught before anyone is signed in, and the sign-in below has to carry it into the
  // user's library.
  states().library.inbox.value->db.exec(
      "INSERT INTO pins (id, kind, created_at, updated_at) VALUES ('pin_a', 'link', 't', 't')");
  ok("auth_sign_in_start");
  // The browser's callback reaches the pending list; the interface drains it.
  app::queue_pending_deep_link(states(), "mosk://auth/callback?code=code-1");
  const Json links = ok("pending_deep_links");
  ASSERT_EQ(links.size(), 1u);
  const std::string address = links[0].get<std::string>();
  // Adding 5 skips "code=" itself and leaves "code-1".
  const std::string code = address.substr(address.find("code=") + 5);
  const Json profile = ok("auth_exchange_code", {{"code", code}});
  const std::string log = ::testing::internal::GetCapturedStderr();

  const Json expected{{"user_id", "u1"}, {"email", "kari@x.no"}, {"name", "Kari"}, {"display_name", nullptr}};
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(stored(keys::kProfileJson), json::write_json(expected));
  ASSERT_TRUE(stored(keys::kAccessToken));
  EXPECT_EQ(FakeBackend::claims(*stored(keys::kAccessToken))["sub"], "u1");
  EXPECT_TRUE(stored(keys::kRefreshToken));
  EXPECT_TRUE(library::is_open(states().library));
  // Opening the user's library took the pin over from the local inbox.
  EXPECT_EQ(count(states().library.user_library.value->db, "SELECT COUNT(*) FROM pins WHERE id = 'pin_a'"), 1);
  // No mosk:auth-changed comes along; the caller learns of the sign-in from the command's answer.
  EXPECT_EQ(event_list(), std::vector<std::string>{"pins:updated"});
  EXPECT_EQ(ok("auth_status"), (Json{{"signed_in", true}, {"profile", expected}}));
  // The tokens never reach the log.
  EXPECT_EQ(log.find(*stored(keys::kAccessToken)), std::string::npos);
  EXPECT_EQ(log.find(*stored(keys::kRefreshToken)), std::string::npos);
  EXPECT_NE(log.find("[auth_exchange_code] HTTP 200 from server\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[auth_exchange_code] success \u2014 stored tokens + profile for kari@x.no\n"),
            std::string::npos)
      << log;

  // The same callback delivered twice: the same profile, no request.
  EXPECT_EQ(ok("auth_exchange_code", {{"code", code}}), expected);
  EXPECT_EQ(backend_.count("POST", kExchange), 1u);
}

TEST_F(AuthCommands, AProfileIsFilledFromClaimsAndAMissingOneLeavesTheTokens) {
  // The profile has an empty email and a null name, while the claims given as the last argument
  // carry both. The exchange has to treat empty and null alike and fill them from the claims.
  backend_.add_account("u2", Json{{"user_id", "u2"}, {"email", ""}, {"name", nullptr}},
                       Json{{"email", "claire@x.no"}, {"user_metadata", {{"name", "Claire"}}}});
  backend_.add_sign_in_code("code-2", "u2");
  EXPECT_EQ(sign_in("code-2"),
            (Json{{"user_id", "u2"}, {"email", "claire@x.no"}, {"name", "Claire"}, {"display_name", nullptr}}));
  // The completed profile is what gets stored, not the reply as it arrived.
  EXPECT_EQ(json::parse(*stored(keys::kProfileJson))["email"], "claire@x.no");

  const supabase::TokenPair pair = backend_.issue_session("u3");
  // The scripted reply stands in for the backend's usual one and holds valid tokens without a
  // profile object.
  backend_.script("POST", kExchange,
                  {ScriptedReply{200, {}, json::write_json(Json{{"access_token", pair.access_token},
                                                                {"refresh_token", pair.refresh_token}})}});
  ok("auth_sign_in_start");
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-3"}}), "exchange response missing profile object");
  // The tokens stay in place although the command failed, so the status below is signed in with a
  // null profile.
  EXPECT_EQ(stored(keys::kAccessToken), pair.access_token);
  EXPECT_EQ(ok("auth_status"), (Json{{"signed_in", true}, {"profile", nullptr}}));
}

TEST_F(AuthCommands, ExchangesThatNoStartOfThisRunAwaitsMakeNoRequest) {
  // No start at all.
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-1"}}), "no sign-in in progress");
  // A start ten minutes old.
  ok("auth_sign_in_start");
  // Exactly ten minutes is already too old. The later case stops one millisecond short, at 599,999
  // ms, and is accepted.
  clock().advance_ms(10 * 60 * 1000);
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-1"}}), "no sign-in in progress");
  EXPECT_EQ(backend_.count("POST", kExchange), 0u);
  // Just inside the window it goes through; the sign-in it began is then over.
  ok("auth_sign_in_start");
  clock().advance_ms(10 * 60 * 1000 - 1);
  ok("auth_exchange_code", {{"code", "code-1"}});
  // This code has never been used, so the refusal below can only come from the sign-in being over.
  backend_.add_sign_in_code("code-9", "u1");
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-9"}}), "no sign-in in progress");
  // A replay of the used code after sign-out announces no sign-in.
  ok("auth_sign_out");
  // While the session lasts, a repeated code answers with the profile. After a sign-out it must
  // fail, or the interface would take the answer for a new sign-in.
  EXPECT_EQ(err("auth_exchange_code", {{"code", "code-1"}}), "sign-in code already used");
  EXPECT_EQ(ok("auth_status"), (Json{{"signed_in", false}, {"profile", nullptr}}));
  // Of the exchanges tried in this test, only the one inside the window reached the backend.
  EXPECT_EQ(backend_.count("POST", kExchange), 1u);
}

TEST_F(AuthCommands, RefreshProfile) {
  // Signed out: nothing asked.
  EXPECT_EQ(ok("auth_refresh_profile"), Json());
  EXPECT_TRUE(backend_.requests().empty());

  // A profile that carries a display name wins over the local state.
  backend_.add_account("u4", Json{{"user_id", "u4"}, {"email", "ola@x.no"}, {"display_name", "Ola S."}});
  // No profile is cached, so the one checked below must have been fetched.
  stored_session("u4", false);
  // A name and a skip mark are set locally so that the test can see the first replaced by the
  // server's name and the second removed.
  ASSERT_TRUE(platform::keychain_set(keys::kDisplayName, "Ola"));
  ASSERT_TRUE(platform::keychain_set(keys::kDisplayNameSkippedAt, "1700000000"));
  // The answer is null here as well as when signed out; the effects are seen in the store, the
  // library and the event.
  EXPECT_EQ(ok("auth_refresh_profile"), Json());
  EXPECT_EQ(stored(keys::kDisplayName), "Ola S.");
  EXPECT_EQ(stored(keys::kDisplayNameSkippedAt), std::nullopt);
  EXPECT_EQ(json::parse(*stored(keys::kProfileJson))["user_id"], "u4");
  EXPECT_TRUE(library::is_open(states().library));
  EXPECT_TRUE(emitted("mosk:auth-changed"));
  // Empties the event list so that the exact comparison further down sees only what comes after
  // this point.
  take_events();

  // 401, and the refresh token was already used: signed out, announced.
  const supabase::TokenPair pair = stored_session("u4");
  // Spends the stored refresh token behind the command's back. The scripted 401 then makes the
  // command try a renewal, the backend refuses the used token, and the session ends.
  ASSERT_TRUE(supabase::refresh_tokens(pair.refresh_token));
  backend_.script("GET", kMe, {ScriptedReply{401, {}, "{}"}});
  EXPECT_EQ(ok("auth_refresh_profile"), Json());
  EXPECT_EQ(stored(keys::kAccessToken), std::nullopt);
  EXPECT_EQ(stored(keys::kRefreshToken), std::nullopt);
  EXPECT_EQ(stored(keys::kProfileJson), std::nullopt);
  EXPECT_EQ(event_list(), std::vector<std::string>{"mosk:auth-changed"});
}

// A sign-out while a profile refresh waits for the network, on the profile
// itself or on the renewal after a 401, wins: it answers without waiting
// for that request, and what the request brings afterwards stores no
// profile or tokens, opens no library and announces no sign-in, so a
// clipping caught then goes to the local inbox.
TEST_F(AuthCommands, ASignOutWinsOverARefreshInFlight) {
  struct Case {
    const char* name;
    // Picks the request that is held back: the profile fetch itself, or the token renewal that
    // follows a 401.
    bool through_renewal;
  };
  // An inbox has to be open, as the pin inserted at the end of each round has nowhere else to go
  // once the library is closed.
  library::open_local_inbox(states().library, config_dir());
  // Long enough that only a sign-out that waits sees the held reply go.
  supabase::ScopedTimeLimit patient(20s);
  for (const Case& c : {Case{"profile", false}, Case{"renewal", true}}) {
    SCOPED_TRACE(c.name);
    stored_session("u1");
    const std::string held_method = c.through_renewal ? "POST" : "GET";
    const std::string held_target = c.through_renewal ? kRefresh : kMe;
    std::future<Answer> refreshing;
    std::promise<void> gate;
    ScriptedReply held{200, {{"Content-Type", "application/json"}}, "", 10s};
    // A shared future can be copied along with the reply, which a plain future can't, and each
    // copy waits for the same gate.
    held.hold = gate.get_future().share();
    const ScriptedReply profile{200, {{"Content-Type", "application/json"}}, json::write_json(backend_.profile("u1"))};
    if (c.through_renewal) {
      const supabase::TokenPair pair = backend_.issue_session("u1");
      held.body = json::write_json(Json{{"access_token", pair.access_token}, {"refresh_token", pair.refresh_token}});
      // The second reply would let a retry with the renewed tokens succeed, so a wrong retry would
      // show up in the checks below instead of failing unnoticed.
      backend_.script("GET", kMe, {ScriptedReply{401, {}, "{}"}, profile});
    } else {
      held.body = profile.body;
    }
    backend_.script(held_method, held_target, {held});
    // Requests from the previous round are still counted, so this round is measured from here.
    const size_t fetches = backend_.count("GET", kMe);
    take_events();

    // The refresh blocks on the held reply and needs its own thread, leaving this one free to sign
    // out.
    refreshing = std::async(std::launch::async, [this] { return call("auth_refresh_profile"); });
    // Waits up to 2000 x 5 ms, or ten seconds, for the request to arrive. Signing out any earlier
    // would leave nothing in flight to win over.
    for (int i = 0; i < 2000 && backend_.count(held_method, held_target) == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(backend_.count(held_method, held_target), 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ok("auth_sign_out"), Json());
    // The gate is still closed here, so a count of zero shows that the sign-out returned before
    // the held request was answered.
    EXPECT_EQ(backend_.answered(held_method, held_target), 0u) << "the sign-out waited for the request in flight";
    // Only now may the reply go out, when the session it belongs to is already over.
    gate.set_value();
    const Answer refreshed = refreshing.get();
    // Work that the late reply may have started has to be finished before the state is checked.
    dispatcher().background().wait_idle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(refreshed.ok);
    // The refresh that lost is no error for its caller; it answers null like any other.
    EXPECT_EQ(refreshed.value, Json());
    EXPECT_EQ(ok("auth_status"), (Json{{"signed_in", false}, {"profile", nullptr}}));
    for (std::string_view key : {keys::kAccessToken, keys::kRefreshToken, keys::kProfileJson})
      EXPECT_EQ(stored(key), std::nullopt) << key;
    EXPECT_FALSE(library::is_open(states().library));
    EXPECT_EQ(log.find("[library] opened"), std::string::npos) << log;
    EXPECT_FALSE(emitted("mosk:auth-changed"));
    // The renewed tokens were not used for a second try either.
    EXPECT_EQ(backend_.count("GET", kMe), fetches + 1);
    // The library is closed, so this helper must hand over the inbox connection.
    library::with_library_or_inbox(states().library, [](db::Connection& conn) {
      conn.exec("INSERT INTO pins (id, kind, created_at, updated_at) VALUES ('after_sign_out', 'link', 't', 't')");
    });
    EXPECT_EQ(count(states().library.inbox.value->db, "SELECT COUNT(*) FROM pins WHERE id = 'after_sign_out'"), 1);
    // Removes the pin so that the next round can insert the same id and count one again.
    states().library.inbox.value->db.exec("DELETE FROM pins WHERE id = 'after_sign_out'");
  }
}

TEST_F(AuthCommands, FirstLaunchIsStoredOnceAndANonNumberIsReplaced) {
  clock().set("2026-03-01T10:00:00Z");
  const Json first = ok("auth_first_launch_get");
  // The start time set above in Unix seconds. The replacement further down is 60 higher, for the
  // minute the clock moves on.
  EXPECT_EQ(first, 1772359200);
  clock().advance_ms(60'000);
  // A sign-out must leave this key alone, and with the clock advanced a newly made value would
  // differ from the first.
  ok("auth_sign_out");
  EXPECT_EQ(ok("auth_first_launch_get"), first);
  ASSERT_TRUE(platform::keychain_set(keys::kFirstLaunchAt, "abc"));
  EXPECT_EQ(ok("auth_first_launch_get"), 1772359260);
  // A negative number still parses as a number, so it is kept and returned as it stands.
  ASSERT_TRUE(platform::keychain_set(keys::kFirstLaunchAt, "-42"));
  EXPECT_EQ(ok("auth_first_launch_get"), -42);
}

TEST_F(AuthCommands, DisplayNamePromptSkipSetAndPush) {
  EXPECT_EQ(ok("auth_display_name_state"), (Json{{"name", nullptr}, {"skipped", false}}));
  ok("auth_skip_display_name");
  EXPECT_EQ(ok("auth_display_name_state"), (Json{{"name", nullptr}, {"skipped", true}}));
  ::testing::internal::CaptureStderr();
  // The command stores the name with its blanks, clears the skip mark and answers; the push to the
  // server runs in the background.
  EXPECT_EQ(ok("auth_set_display_name", {{"name", " Kari "}}), Json());
  // The log line comes from the background task, so the capture must not end before that task has.
  dispatcher().background().wait_idle();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok("auth_display_name_state"), (Json{{"name", " Kari "}, {"skipped", false}}));
  EXPECT_NE(log.find("[auth_set_display_name] server push failed (offline ok): not signed in\n"), std::string::npos)
      << log;
  // Without a session the push gives up before sending anything, and the name stays stored
  // locally.
  EXPECT_EQ(backend_.count("PATCH", kMe), 0u);

  // Signed in, the name reaches the server.
  const supabase::TokenPair pair = stored_session("u1");
  ::testing::internal::CaptureStderr();
  ok("auth_set_display_name", {{"name", "Kari N."}});
  dispatcher().background().wait_idle();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[auth_set_display_name] pushed display_name to server\n"), std::string::npos) << log;
  EXPECT_EQ(backend_.profile("u1")["display_name"], "Kari N.");
  const auto requests = backend_.requests();
  // Stops the test here if the list is empty, since calling back() on an empty list is undefined.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().body, R"({"display_name":"Kari N."})");
  EXPECT_EQ(http::header_value(requests.back().headers, "Authorization"), "Bearer " + pair.access_token);
  EXPECT_EQ(http::header_value(requests.back().headers, "User-Agent"), "MoskZozorud/0.7.3");

  // A push refused by the server changes nothing stored.
  backend_.script("PATCH", kMe, {ScriptedReply{500, {}, "down"}});
  ::testing::internal::CaptureStderr();
  ok("auth_set_display_name", {{"name", "Kari O."}});
  dispatcher().background().wait_idle();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("server push failed (offline ok): PATCH /me: HTTP status 500"), std::string::npos) << log;
  // The new name is not rolled back when the server refuses it.
  EXPECT_EQ(stored(keys::kDisplayName), "Kari O.");
}

TEST_F(AuthCommands, SignOutUnpairsWhenItCanAndAlwaysEndsTheSession) {
  // Signed out: no request, and still the library closes and the keys go.
  ASSERT_TRUE(platform::keychain_set(keys::kProfileJson, R"({"user_id":"u1","email":"kari@x.no"})"));
  open_library("u1");
  EXPECT_EQ(ok("auth_sign_out"), Json());
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_FALSE(library::is_open(states().library));
  EXPECT_EQ(event_list(), std::vector<std::string>{"pins:updated"});
  EXPECT_EQ(stored(keys::kProfileJson), std::nullopt);

  // Signed in: every browser unpaired with the token; what is not the
  // session stays.
  const supabase::TokenPair pair = stored_session("u1");
  ASSERT_TRUE(platform::keychain_set(keys::kDisplayName, "Kari"));
  ok("auth_sign_out");
  // One request with a null id covers all browsers, and it has to be sent while the access token
  // is still at hand.
  ASSERT_EQ(backend_.count("POST", kRevoke), 1u);
  const LoggedRequest revoke = backend_.requests().back();
  EXPECT_EQ(revoke.body, R"({"p_id":null})");
  EXPECT_EQ(http::header_value(revoke.headers, "Authorization"), "Bearer " + pair.access_token);
  for (std::string_view key : {keys::kAccessToken, keys::kRefreshToken, keys::kProfileJson})
    EXPECT_EQ(stored(key), std::nullopt) << key;
  EXPECT_EQ(stored(keys::kDisplayName), "Kari");

  // Unpairing fails: logged, and sign-out goes on.
  stored_session("u1");
  // The server did answer, but any failure to unpair is logged with the same line, and the tokens
  // are removed all the same.
  backend_.script("POST", kRevoke, {ScriptedReply{500, {}, "boom"}});
  ::testing::internal::CaptureStderr();
  ok("auth_sign_out");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[auth_sign_out] could not unpair browsers (offline?)\n"), std::string::npos) << log;
  EXPECT_EQ(stored(keys::kAccessToken), std::nullopt);
}

TEST_F(AuthCommands, DeleteAccountRenewsOnceThenRemovesTheUsersFilesAndKeys) {
  stored_session("u1");
  // Puts a value under the keys that the session itself does not set, so that their removal, or
  // survival, can be seen at the end.
  for (std::string_view key : {keys::kDisplayName, keys::kDisplayNameSkippedAt, keys::kFirstLaunchAt})
    ASSERT_TRUE(platform::keychain_set(key, "1"));
  open_library("u1");
  // Without this check, the file's absence after the deletion would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(library_file("u1")));
  // The first try gets a 401, the token is renewed once, and the second try succeeds: two delete
  // requests and one refresh.
  backend_.script("POST", kDelete, {ScriptedReply{401, {}, "{}"}, ScriptedReply{200, {}, "{}"}});
  EXPECT_EQ(ok("auth_delete_account", {{"confirmEmail", " Kari@X.no"}}), Json());
  EXPECT_EQ(backend_.count("POST", kDelete), 2u);
  EXPECT_EQ(backend_.count("POST", kRefresh), 1u);
  // The address is sent just as it was typed, with its leading blank and its capitals. Comparing
  // it with the account is left to the server.
  EXPECT_EQ(backend_.requests().back().body, R"({"confirm_email":" Kari@X.no"})");
  EXPECT_FALSE(library::is_open(states().library));
  EXPECT_FALSE(std::filesystem::exists(library_file("u1")));
  for (std::string_view key : kAllKeys)
    EXPECT_EQ(stored(key).has_value(), key == keys::kFirstLaunchAt) << key;
}

TEST_F(AuthCommands, DeleteAccountFailures) {
  // The refresh token was used elsewhere: the session is over, nothing else goes.
  const supabase::TokenPair pair = stored_session("u1");
  ASSERT_TRUE(platform::keychain_set(keys::kDisplayName, "Kari"));
  // With the refresh token already spent, the 401 below can't be cured by a renewal.
  ASSERT_TRUE(supabase::refresh_tokens(pair.refresh_token));
  open_library("u1");
  backend_.script("POST", kDelete, {ScriptedReply{401, {}, "{}"}});
  EXPECT_EQ(err("auth_delete_account", {{"confirmEmail", "kari@x.no"}}), "session_expired");
  EXPECT_EQ(stored(keys::kAccessToken), std::nullopt);
  // An expired session removes the tokens but is no deletion, so the display name and the library
  // file remain.
  EXPECT_EQ(stored(keys::kDisplayName), "Kari");
  EXPECT_TRUE(std::filesystem::exists(library_file("u1")));
  EXPECT_TRUE(emitted("mosk:auth-changed"));

  // No cached profile: the account goes, the library closes, no file is removed.
  stored_session("u1", false);
  backend_.script("POST", kDelete, {ScriptedReply{200, {}, "{}"}});
  EXPECT_EQ(ok("auth_delete_account", {{"confirmEmail", "kari@x.no"}}), Json());
  EXPECT_FALSE(library::is_open(states().library));
  EXPECT_TRUE(std::filesystem::exists(library_file("u1")));
  EXPECT_EQ(stored(keys::kAccessToken), std::nullopt);
  // Unlike after the expired session above, the display name goes too, because this time the
  // account really was deleted.
  EXPECT_EQ(stored(keys::kDisplayName), std::nullopt);

  // The backend's own code passes through unchanged.
  stored_session("u1");
  // The value of the error field in the reply becomes the command's error, so the interface can
  // tell a wrong address from an expired session.
  backend_.script("POST", kDelete, {ScriptedReply{400, {}, R"({"error":"confirm_mismatch"})"}});
  EXPECT_EQ(err("auth_delete_account", {{"confirmEmail", "x"}}), "confirm_mismatch");
  // A refused deletion leaves the user signed in.
  EXPECT_TRUE(stored(keys::kAccessToken));

  // No credential store: the session cannot be read, nothing is asked.
  const size_t before = backend_.requests().size();
  use_store(platform::unavailable_credential_store("no Secret Service"));
  EXPECT_EQ(err("auth_delete_account", {{"confirmEmail", "kari@x.no"}}), "session_expired");
  EXPECT_EQ(backend_.requests().size(), before);
}

// An instance with a configuration folder of its own still shows the
// sign-in page on the desktop it runs on (here a stand-in xdg-open on the
// PATH that notes the address); only the scheme's registration is left to
// the default folder, and saying so is no failure.
TEST_F(AuthCommands, WithAConfigFolderOfItsOwnSignInOpensTheBrowser) {
  // The test starts the real program, which is not always built along with the tests.
  if (!std::filesystem::exists(mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  const std::filesystem::path bin = root() / "bin";
  const std::filesystem::path noted = root() / "opened.txt";
  std::filesystem::create_directories(bin);
  {
    // The inner block closes the stream, so the script is complete on disk before anything runs
    // it.
    std::ofstream script(bin / "xdg-open");
    // Writes to a temporary name and then renames it. The loop below waits for the final name to
    // exist, so it can't catch the file half written.
    script << "#!/bin/sh\n"
              "printf '%s\\n' \"$1\" > \"$MOSK_TEST_OPENED.tmp\" && mv \"$MOSK_TEST_OPENED.tmp\" \"$MOSK_TEST_OPENED\"\n";
  }
  // A file made by an ofstream is not executable, and the shell script has to be.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto child = start_mosk({"--stdio", "--config-dir", (root() / "run-config").string()}, root(), root() / "run.log",
                          {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                           {"MOSK_TEST_OPENED", noted.string()},
                           {"MOSK_CREDENTIAL_STORE", std::string("file")}});
  child.send(Json{{"id", 1}, {"cmd", "auth_sign_in_start"}, {"args", Json::object()}}.dump());
  std::optional<std::string> line = child.read_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(Json::parse(*line), (Json{{"id", 1}, {"ok", nullptr}})) << *line;
  // The answer may arrive before the script has run, so the file is awaited for up to 400 x 25 ms,
  // or ten seconds.
  for (int i = 0; i < 400 && !std::filesystem::exists(noted); ++i) std::this_thread::sleep_for(25ms);
  child.close_input();
  child.wait();
  // The newline at the end comes from the script's printf, not from the program.
  EXPECT_EQ(read_text_file(noted), backend_.base_url() + "/zozorud/auth?redirect=mosk%3A%2F%2Fauth%2Fcallback\n");
  const std::string log = read_text_file(root() / "run.log");
  EXPECT_EQ(log.find("mosk scheme"), std::string::npos) << log;
  EXPECT_EQ(log.find("no desktop to open"), std::string::npos) << log;
}

// The first-launch time outlives the program: two runs of it over one
// private Secret Service answer the same number.
TEST_F(AuthCommands, FirstLaunchIsTheSameAcrossTwoProgramRuns) {
  MOSK_REQUIRE_SECRET_SERVICE();
  if (!std::filesystem::exists(mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  // The test reads and clears the same store that the two program runs use.
  use_store(platform::secret_service_credential_store());
  // A value left from an earlier run would keep the first run from writing its own.
  platform::keychain_delete(keys::kFirstLaunchAt);
  auto run = [&](const std::string& log) {
    // The store variable is passed without a value here, while the browser test sets it to "file";
    // these runs have to share the Secret Service.
    auto child = start_mosk({"--stdio", "--config-dir", (root() / "run-config").string()}, root(), root() / log,
                            {{"MOSK_CREDENTIAL_STORE", std::nullopt}});
    child.send(Json{{"id", 1}, {"cmd", "auth_first_launch_get"}, {"args", Json::object()}}.dump());
    // Closed before the answer is read: a request already sent is still answered, and the end of
    // input lets the program finish.
    child.close_input();
    std::optional<std::string> line = child.read_line();
    child.wait();
    // If no line came, a plain string is returned. It has no "ok" member, so the first assertion
    // fails with a readable message.
    return line ? Json::parse(*line) : Json("<no answer>");
  };
  const Json first = run("first.log");
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  ASSERT_TRUE(first["ok"].is_number_integer()) << first.dump();
  EXPECT_EQ(run("second.log"), first);
  EXPECT_NE(read_text_file(root() / "first.log").find("[auth_first_launch_get] initialized first_launch_at = "),
            std::string::npos);
  // No such line in the second log shows that the number was read back and not made again.
  EXPECT_EQ(read_text_file(root() / "second.log").find("initialized"), std::string::npos);
  // The number is stored as plain decimal text, the same as its JSON form.
  EXPECT_EQ(stored(keys::kFirstLaunchAt), first["ok"].dump());
  // Takes the key out again so that nothing from this test stays in the service.
  platform::keychain_delete(keys::kFirstLaunchAt);
}

}  // namespace
}  // namespace mosk::testing
