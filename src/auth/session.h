#pragma once
// The signed-in session and the anonymous identity in the credential store:
// reading the access token, storing a pair, and renewing either pair with
// its refresh token.
//
// Renewals are single-flight per identity: one lock; inside it the refresh
// token is read afresh, and when another caller renewed (or signed in)
// while this one waited, its stored access token is the result and no
// request is made. The backend rotates refresh tokens, so two overlapping
// requests with one token would lose the second as "Already Used"; the lock
// keeps that from ever happening inside the program. A dead session is
// removed only while the refused token is still the stored one.
//
// A sign-out wins over work the ended session began. The session has a
// generation that moves on whenever a session begins (store_tokens) or ends
// (end_session, the dead-token rule), and a lock of its own, held only for
// steps on this machine: ending a session takes it, and so does every step
// that must not outlive the session (a renewal's write of its new pair, a
// refresh's profile and library). Such work reads the generation before it
// reads the token and runs each step through in_session; a sign-out never
// waits for a request in flight.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "supabase/client.h"
#include "util/expected.h"

namespace mosk::auth {

// MOSK_WEB_BASE when set and valid UTF-8, else the built-in address of the
// web application; read at each use, concatenated with paths as it stands.
std::string web_base();

// The stored access token, or none (logged as
// "[get_access_token] no token found in keychain"). Not inspected: an
// expired one shows as a 401 from the backend.
std::optional<std::string> get_access_token();

// Stores a new pair of the signed-in session, which begins a new
// generation: the access token first (a failure leaves the refresh token
// alone), then the refresh token.
Expected<void> store_tokens(std::string_view access_token, std::string_view refresh_token);

struct RefreshOutcome {
  enum class Kind {
    Refreshed,  // access_token holds the new access token
    SignedOut,  // the stored session is gone
    Transient,  // the renewal failed for a reason that may pass; nothing was removed
  };
  Kind kind = Kind::Transient;
  std::string access_token;
};

// Renews the signed-in session. With no refresh token stored, or when the
// backend refuses the token for good (supabase::is_dead_refresh), removes
// "auth.access_token", "auth.refresh_token" and "auth.profile_json" and
// emits "mosk:auth-changed" with a null payload to every window. When the
// session ended while the request was out, its new pair is dropped and the
// answer is SignedOut, with nothing removed or sent.
//
// `sent_with` is the access token the refused request carried. When the
// stored access token is another one by the time this call holds the lock,
// someone renewed (or signed in) after that request left, however long ago
// that renewal finished, and the stored token is the answer without a
// request. Without it, only a renewal that finished while this call waited
// for the lock is seen.
RefreshOutcome refresh_session(platform::Shell& shell, const std::optional<std::string>& sent_with = std::nullopt);

// The session's generation now. Read it before the token the work uses.
uint64_t session_generation();

// Runs `step` under the session lock while the generation is still
// `generation` and answers true; false, with nothing run, once that session
// has ended or another has begun. `step` stays on this machine (the
// credential store, the library's files) and never renews.
bool in_session(uint64_t generation, const std::function<void()>& step);

// Under the session lock: runs `with_it` (what must go with the session,
// such as its library), then removes "auth.access_token",
// "auth.refresh_token" and "auth.profile_json" and moves the generation on
// (sign-out, account deletion). A renewal in flight is not waited for: it
// finds the generation moved and drops its pair.
void end_session(const std::function<void()>& with_it = nullptr);

// When the backend refused the session's refresh token for good
// (supabase::is_dead_refresh) and that token is still the stored one,
// removes the three session keys; true when it did. For callers that renew
// through refresh_and_store_tokens and apply the rule themselves.
bool end_session_if_refused(const supabase::TokenFailure& failure);

// Renews the signed-in session from "auth.refresh_token" and stores the new
// pair; the new access token, or the failure ("no refresh token in
// keychain", the refresh's own failure, a credential-store write failure,
// "the session ended while it was being renewed").
Expected<std::string, supabase::TokenFailure> refresh_and_store_tokens();

// The same for the anonymous identity ("feedback.anon_refresh_token"),
// writing "feedback.anon_access_token" then "feedback.anon_refresh_token".
// Nothing here ever removes the anonymous identity.
Expected<std::string, supabase::TokenFailure> refresh_anonymous_tokens();

// A new anonymous identity (sign_in_anonymously), stored like a renewal's
// pair (access token first), under the same single-flight lock: when the
// stored anonymous access token is no longer `seen` (the token the caller
// found unusable, none when it found none), another caller minted or renewed
// while this one waited, and that token is the answer without a request.
struct AnonymousToken {
  std::string access_token;
  bool minted = false;  // a new identity was made by this call
};
Expected<AnonymousToken, supabase::TokenFailure> mint_anonymous_tokens(const std::optional<std::string>& seen);

}  // namespace mosk::auth
