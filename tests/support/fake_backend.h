#pragma once
// A stand-in for the hosted backend that a test starts on 127.0.0.1 (a free
// port) and points MOSK_SUPABASE_URL at. Every request is logged with its
// headers in the order they arrived (libmicrohttpd keeps that order, which
// a sorted header map would lose), its raw target and its body.
//
// Replies are scripted per method and target (path and query exactly as
// sent): status, headers in order, body, a delay before the reply (or a
// hold: held until the test lets it go, `delay` at the longest), or a
// body cut short (the whole length announced, half sent, the connection
// closed), or a body of unknown length (sent chunked). Targets without a script get the built-in authentication
// service, else 404:
//  - POST /auth/v1/signup: a new anonymous user: a signed token whose claims
//    carry "sub" and "exp" (an hour ahead) and a refresh token;
//  - POST /auth/v1/token?grant_type=refresh_token with {"refresh_token"}:
//    a new pair for a live token, which is used up (rotation); a used token
//    gets 400 "Invalid Refresh Token: Already Used", an unknown one 400
//    "Invalid Refresh Token: Refresh Token Not Found".
// And the web application's desktop endpoints and the account's calls,
// for the accounts a test adds (their access tokens are the ones this
// backend minted; any other bearer gets 401):
//  - POST /api/zozorud/auth/exchange with {"code"}: a sign-in code added
//    by the test, once: {access_token, refresh_token, profile}; a code used
//    or unknown gets 400 {"error":"invalid_code"};
//  - GET /api/zozorud/me: the account's profile;
//  - PATCH /api/zozorud/me with {"display_name"}: 204, the profile keeps it;
//  - POST /functions/v1/delete-account: 200, the account is gone;
//  - POST /rest/v1/rpc/revoke_clip_token: 204.
// And the feedback table and bucket, for any bearer this backend minted
// (any other gets 401):
//  - POST /rest/v1/tester_feedback: 201 with [row + a new "id"];
//  - POST /storage/v1/object/feedback-screenshots/<owner>/<name>.png or
//    .jpg: 200; a path already stored gets 409 (nothing is replaced).
// And the clip tables, for any bearer this backend minted (any other gets
// 401); tests script the listings they need:
//  - GET /rest/v1/capture_queue?...: 200 [] with "Content-Range: */0";
//  - DELETE /rest/v1/capture_queue?... (finished rows, one row): 204;
//  - GET /rest/v1/clip_tokens?...: 200 [];
//  - POST /rest/v1/rpc/issue_clip_token: {"id", "token"}, new each time.
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "supabase/client.h"
#include "util/curl_easy.h"

struct MHD_Daemon;

namespace mosk::testing {

struct ScriptedReply {
  int status = 200;
  http::Headers headers{};  // sent in this order
  std::string body{};
  std::chrono::milliseconds delay{0};
  bool cut_short = false;
  bool unknown_length = false;      // sent chunked, without Content-Length
  std::shared_future<void> hold{};  // when valid: the reply waits for it, `delay` at most
};

struct LoggedRequest {
  std::string method;
  std::string target;
  http::Headers headers;  // in the order received
  std::string body;
};

class FakeBackend {
 public:
  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Replies to `method` `target` in turn; the last one repeats.
  void script(const std::string& method, const std::string& target, std::vector<ScriptedReply> replies);
  // A delay before every reply of the built-in authentication service.
  void set_auth_delay(std::chrono::milliseconds delay);

  // An account of the web application: `profile` is what the exchange and
  // GET /me answer; `claims` are added to every token minted for `sub`.
  void add_account(const std::string& sub, Json profile, Json claims = Json::object());
  // A sign-in code that the exchange turns into a session of `sub`, once.
  void add_sign_in_code(const std::string& code, const std::string& sub);
  // The account's profile as the backend holds it now (null when none).
  Json profile(const std::string& sub) const;

  // A session as the signup answer would give it, without a request.
  supabase::TokenPair issue_session(const std::string& sub = "user-1");

  std::vector<LoggedRequest> requests() const;
  size_t count(std::string_view method, std::string_view target) const;
  // How many replies to `method` `target` have been sent (a request counts
  // as it arrives, its reply once its delay or hold is over).
  size_t answered(std::string_view method, std::string_view target) const;

  // What answers one request; public for the server's callback.
  ScriptedReply answer(const LoggedRequest& request);
  // Counts the reply to `request` as sent; public for the server's callback.
  void note_answered(const LoggedRequest& request);

  // The claims of a token this backend signed (or any three-part token).
  static Json claims(std::string_view token);

 private:
  // REQUIRES: mutex_.
  supabase::TokenPair mint(const std::string& sub);
  ScriptedReply token_reply(const supabase::TokenPair& pair, const std::string& sub) const;
  // REQUIRES: mutex_. The web application's and the account's routes; none
  // when the request is not one of them.
  std::optional<ScriptedReply> account_route(const LoggedRequest& request);
  // REQUIRES: mutex_. The feedback table and bucket.
  std::optional<ScriptedReply> feedback_route(const LoggedRequest& request);
  // REQUIRES: mutex_. The clip queue and clip tokens.
  std::optional<ScriptedReply> clip_route(const LoggedRequest& request);
  // REQUIRES: mutex_. The sub of the request's bearer when this backend
  // minted it; empty otherwise.
  std::string bearer_sub(const LoggedRequest& request) const;

  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<ScriptedReply>> scripts_;  // REQUIRES: mutex_
  std::map<std::pair<std::string, std::string>, size_t> served_;                       // REQUIRES: mutex_
  std::vector<LoggedRequest> log_;                                                     // REQUIRES: mutex_
  std::vector<std::pair<std::string, std::string>> answered_;                         // REQUIRES: mutex_
  std::map<std::string, std::string> live_refresh_;  // refresh token -> sub; REQUIRES: mutex_
  std::set<std::string> used_refresh_;               // REQUIRES: mutex_
  std::map<std::string, std::string> live_access_;   // access token -> sub; REQUIRES: mutex_
  std::map<std::string, Json> profiles_;             // sub -> profile; REQUIRES: mutex_
  std::map<std::string, Json> extra_claims_;         // sub -> claims; REQUIRES: mutex_
  std::map<std::string, std::string> codes_;         // unused sign-in code -> sub; REQUIRES: mutex_
  std::set<std::string> objects_;                    // stored object paths; REQUIRES: mutex_
  std::chrono::milliseconds auth_delay_{0};          // REQUIRES: mutex_
  unsigned minted_ = 0;                              // REQUIRES: mutex_
};

}  // namespace mosk::testing
