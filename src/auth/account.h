#pragma once
// The account as the interface drives it: the browser sign-in and its code
// exchange, the profile refresh and status, the first-launch time, the
// display name, sign-out and account deletion. Each operation is one
// command's body; failures are the plain texts the interface receives.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/profile.h"
#include "dispatch/background.h"
#include "platform/shell.h"
#include "records/replies.h"
#include "state/states.h"
#include "util/expected.h"
#include "util/time.h"

namespace mosk::auth {

inline constexpr std::string_view kCallback = "mosk://auth/callback";
// How long a sign-in begun in this run waits for its callback.
inline constexpr std::chrono::minutes kSignInWindow{10};

// The browser sign-in of this run: when the sign-in page was last opened
// (none before, and again once a code was exchanged) and the codes
// exchanged with the profile each gave. The process keeps one
// (sign_in_state()); it is never written to disk, so a callback that
// reaches a restarted program needs a new start.
struct SignInState {
  std::mutex mutex;
  std::optional<Timestamp> started_at;                 // REQUIRES: mutex
  std::map<std::string, UserProfile> consumed_codes;  // REQUIRES: mutex

  // Back to a fresh run's state (for tests, which share the process).
  void clear() {
    std::lock_guard lock(mutex);
    started_at.reset();
    consumed_codes.clear();
  }
};
SignInState& sign_in_state();

// web base + "/zozorud/auth?redirect=" + the callback with ":" and "/"
// percent-encoded.
std::string sign_in_address();

// Opens the sign-in page with the opener (platform/opener.h) ("failed to open browser:
// ..."), and from then on, for kSignInWindow, one code may be exchanged.
Expected<void> sign_in_start(SignInState& sign_in, Timestamp now);

// Exchanges a sign-in code for the session and the profile. A code already
// exchanged in this run answers its profile without a request while that
// user is the one signed in ("sign-in code already used" otherwise); a new
// code only while a sign-in begun here is pending ("no sign-in in
// progress"). Stores the tokens (ending the pending sign-in) and the
// profile, then opens the user's library (its missing clipping images
// fetched on `jobs`, when given).
Expected<UserProfile> exchange_code(SignInState& sign_in, state::AppStates& states, platform::Shell& shell,
                                    const std::string& code, Timestamp now, dispatch::BackgroundJobs* jobs = nullptr);

// Fetches the profile with the stored token (renewed once after a 401),
// pulls the display name from it, caches it, opens the user's library and
// announces "mosk:auth-changed". Network and authorisation problems are
// logged only; only a failed cache write fails. A sign-out while it runs
// wins: from then on it stores, opens and announces nothing.
Expected<void> refresh_profile(state::AppStates& states, platform::Shell& shell,
                               dispatch::BackgroundJobs* jobs = nullptr);

records::AuthStatus status();

// The stored first-launch time, or now, stored.
Expected<int64_t> first_launch(Timestamp now);

records::DisplayNameState display_name_state();
Expected<void> skip_display_name(Timestamp now);
// Stores the name, clears the skip, and hands the push to the server to
// `start` (which runs it later, elsewhere; false: it could not be started).
Expected<void> set_display_name(const std::string& name, const std::function<bool(std::function<void()>)>& start);
// PATCH web base + "/api/zozorud/me" with {"display_name"}: "not signed
// in" without a token, "PATCH /me: <client error>" on failure.
Expected<void> push_display_name(const std::string& name);

// Unpairs every browser (when signed in; a failure is logged), then, under
// the session lock (session.h: end_session), closes the user's library,
// sends "pins:updated" and removes the session. Never fails, and never
// waits for another request in flight (a renewal, a profile fetch).
void sign_out(state::AppStates& states, platform::Shell& shell);

// Deletes the account at the backend (one renewal after "session_expired"),
// then the user's library files and the five per-user keys. Failures are
// the backend's codes ("session_expired", "offline", ...).
Expected<void> delete_account(state::AppStates& states, platform::Shell& shell, const std::string& confirm_email);

}  // namespace mosk::auth
