#pragma once
// The hosted backend's client: its base address and public client key, and
// the requests that are not about clips (a row insert, a file upload, the
// account's deletion, an anonymous sign-in, a token refresh). Stateless:
// every call reads the environment afresh, sends one request and returns.
// Storing tokens belongs to the auth area, which builds on this.
//
// Every request goes through send(): no proxy from the environment, no
// redirect followed, a time limit (30 s unless the caller names one).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/curl_easy.h"
#include "util/expected.h"
#include "util/time_limit.h"

namespace mosk::supabase {

// MOSK_SUPABASE_URL when it is set and valid UTF-8, else the built-in
// address; used exactly as it stands (set but empty gives an empty base),
// addresses are this followed by the path.
std::string base_url();
// MOSK_SUPABASE_ANON_KEY when set and valid UTF-8, else the built-in key.
std::string anon_key();

inline constexpr std::chrono::milliseconds kTimeLimit{30'000};

// One account request: `request` as built by the caller (method, address,
// headers in order, body, time limit), with the account policy applied:
// direct connections only, no redirect followed.
http::Reply send(http::Request request);

// Replaces every account request's time limit while the object lives, so a
// test against a slow peer ends quickly. Not for the program itself.
struct AccountRequests;
using ScopedTimeLimit = ScopedTimeLimitOf<AccountRequests>;

// The body as text: a body that is not valid UTF-8 counts as empty.
std::string body_text(const http::Reply& reply);

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

// Why a sign-in or a refresh failed: the text for callers and logs, and,
// when the backend answered with an error status, that status and body.
struct TokenFailure {
  std::string text;
  long status = 0;  // 0: no error status came (transport failure, unusable answer, no token to send)
  std::string body{};
  std::string refresh_token{};  // the refresh token the request carried; empty when none was sent
};

// Whether a refresh failure means the session is dead for good: only when
// the backend answered an error status whose body names one of
// "already_used", "invalid_grant", "invalid refresh token", "expired"
// (compared without ASCII case). A transport failure never does, whatever
// its text says ("certificate has expired").
bool is_dead_refresh(const TokenFailure& failure);

// POST base + "/rest/v1/" + table; the response body (the inserted rows) or
// "insert returned <status>: <body>" / "insert <table>: <status> <body>" /
// "insert <table>: <client error>".
Expected<std::string> insert_row(std::string_view table, std::string_view json_body, std::string_view bearer);

// POST base + "/storage/v1/object/" + bucket + "/" + path, never replacing an
// object ("x-upsert": "false"); the path as given, or "upload returned
// <status>: <body>" / "upload <bucket>/<path>: <status> <body>" /
// "upload <bucket>/<path>: <client error>".
Expected<std::string> upload_object(std::string_view bucket, std::string_view path, std::string_view content_type,
                                    std::string_view bytes, std::string_view bearer);

// POST base + "/functions/v1/delete-account". Failure codes: "offline" (no
// answer; logged), "unavailable" (404), "session_expired" (401), the
// answer's own "error" text, else "delete_failed".
Expected<void> delete_account(std::string_view bearer, std::string_view confirm_email);

// POST base + "/auth/v1/signup" with "{}": a new anonymous identity.
Expected<TokenPair, TokenFailure> sign_in_anonymously();

// POST base + "/auth/v1/token?grant_type=refresh_token": a new pair for
// the refresh token; the backend's refusal comes back as "refresh returned
// <status>: <body>" with status and body kept.
Expected<TokenPair, TokenFailure> refresh_tokens(std::string_view refresh_token);

// "data:<mime>[;...],<base64>" split at its first comma. The type is what
// follows "data:" up to ";" or the comma (possibly empty); without the
// "data:" prefix it is "application/octet-stream". The payload is always
// strict standard Base64. Absent without a comma or with a bad payload.
struct DataUrlParts {
  std::string mime;
  std::string bytes;
};
std::optional<DataUrlParts> parse_data_url(std::string_view text);

}  // namespace mosk::supabase
