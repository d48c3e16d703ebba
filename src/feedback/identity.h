#pragma once
// Which access token a feedback row goes with: the signed-in session's, or
// an anonymous tester identity that is made on the hosted backend on first
// need and kept in the credential store ("feedback.anon_access_token",
// "feedback.anon_refresh_token").
//
// A token is fresh while its claims read, its `exp` is a whole number and
// `exp` lies more than 60 s after now; one that is not is renewed before
// use. Renewals, the dead-token verdict and the minting of the anonymous
// identity all go through the account's single-flight lock (auth/session.h),
// so two commands needing a token at once renew once and mint one identity,
// and a verdict on a refused token removes the session only while that
// token is still the stored one.
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "util/expected.h"
#include "util/time.h"

namespace mosk::feedback {

// Whether `token` may be sent as it is at `now`.
bool is_fresh(std::string_view token, Timestamp now);

// The signed-in session's access token, renewed first when it is not fresh.
// Fails with "not signed in" (no token stored; logged as
// "[get_access_token] no token found in keychain" when absent, silently when
// empty) or, when the backend refused the renewal for good, "session expired
// — please sign in again" after the session was removed and
// "mosk:auth-changed" sent. A renewal that failed for a reason that may pass
// gives the old token: the backend decides.
Expected<std::string> signed_in_token(platform::Shell& shell, const Clock& clock);

// The anonymous identity's access token when there is a usable one: fresh,
// or renewed, or stale after a renewal that may pass. None when nothing is
// stored or its renewal was refused for good (the values stay stored until a
// new identity replaces them).
std::optional<std::string> usable_anonymous_token(const Clock& clock);

// usable_anonymous_token, else a new anonymous identity ("[feedback] minted a
// new anonymous feedback identity"); the backend's or the store's failure
// text otherwise.
Expected<std::string> anonymous_identity(const Clock& clock);

// The user id of the stored anonymous identity (its access token's `sub`).
std::optional<std::string> stored_anonymous_user();

}  // namespace mosk::feedback
