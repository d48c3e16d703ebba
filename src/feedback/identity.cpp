/*
 * Chooses and renews the access tokens that feedback is sent with. Both the signed-in and the
 * anonymous path first test the stored token with is_fresh and renew it only when that fails. A
 * failed renewal then splits in two: a dead refresh token rules the old access token out, while
 * any other failure lets it be used once more.
 */
#include "feedback/identity.h"

#include "auth/profile.h"
#include "auth/session.h"
#include "feedback/store.h"
#include "platform/keychain.h"
#include "util/log.h"

namespace mosk::feedback {
namespace {

constexpr int64_t kFreshMarginSeconds = 60;

// The anonymous token read from the store and what renewing it gave.
struct Anonymous {
  // Kept apart from usable, since a token can be stored and yet refused; anonymous_identity needs
  // both facts.
  std::optional<std::string> stored;
  std::optional<std::string> usable;
};

Anonymous anonymous_token(const Clock& clock) {
  Anonymous out;
  out.stored = platform::keychain_get(platform::keys::kAnonAccessToken);
  if (!out.stored) return out;
  if (is_fresh(*out.stored, clock())) {
    out.usable = out.stored;
    return out;
  }
  Expected<std::string, supabase::TokenFailure> renewed = auth::refresh_anonymous_tokens();
  if (renewed) {
    out.usable = std::move(*renewed);
    return out;
  }
  // Here usable stays empty while stored keeps its value, which leads anonymous_identity on to
  // minting.
  if (supabase::is_dead_refresh(renewed.error())) {
    log_feedback("anonymous refresh token dead: " + renewed.error().text);
    return out;
  }
  log_feedback("anonymous token refresh transient failure, reusing stale token: " + renewed.error().text);
  out.usable = out.stored;
  return out;
}

}  // namespace

bool is_fresh(std::string_view token, Timestamp now) {
  std::optional<Json> claims = auth::jwt_claims(token);
  if (!claims || !claims->is_object()) return false;
  auto exp = claims->find("exp");
  // A missing, fractional or textual exp counts as not fresh, so the token gets renewed.
  if (exp == claims->end() || !exp->is_number_integer()) return false;
  const int64_t seconds = unix_seconds(now);
  // Unsigned values are compared as unsigned, so a huge exp does not turn negative. With now at
  // 1000, an exp of 1060 is not fresh and 1061 is.
  if (exp->is_number_unsigned()) {
    const uint64_t value = exp->get<uint64_t>();
    return value > static_cast<uint64_t>(seconds + kFreshMarginSeconds);
  }
  return exp->get<int64_t>() > seconds + kFreshMarginSeconds;
}

Expected<std::string> signed_in_token(platform::Shell& shell, const Clock& clock) {
  std::optional<std::string> token = auth::get_access_token();
  if (!token || token->empty()) return unexpected(std::string("not signed in"));
  if (is_fresh(*token, clock())) return std::move(*token);
  log_feedback("token expired/near-expiry; refreshing");
  Expected<std::string, supabase::TokenFailure> renewed = auth::refresh_and_store_tokens();
  if (renewed) return std::move(*renewed);
  const supabase::TokenFailure& failure = renewed.error();
  log_feedback("token refresh failed: " + failure.text);
  // Past this line the refresh token is known to be dead, so the old access token is no longer
  // returned.
  if (!supabase::is_dead_refresh(failure)) return std::move(*token);
  log_feedback("refresh token dead \u2014 clearing keychain");
  // The event goes out only if this call ended the session. Otherwise the keychain is read again,
  // and a missing or empty token there falls through to the error below.
  if (auth::end_session_if_refused(failure)) {
    shell.emit("mosk:auth-changed", nullptr);
  } else if (std::optional<std::string> current = platform::keychain_get(platform::keys::kAccessToken);
             current && !current->empty()) {
    // A new session replaced the refused one meanwhile: it stands.
    return std::move(*current);
  }
  return unexpected(std::string("session expired \u2014 please sign in again"));
}

std::optional<std::string> usable_anonymous_token(const Clock& clock) { return anonymous_token(clock).usable; }

Expected<std::string> anonymous_identity(const Clock& clock) {
  Anonymous found = anonymous_token(clock);
  if (found.usable) return std::move(*found.usable);
  // The token found earlier, or none, is passed along. The result may hold a token that was not
  // newly minted, which is why the log line depends on the minted flag.
  Expected<auth::AnonymousToken, supabase::TokenFailure> minted = auth::mint_anonymous_tokens(found.stored);
  if (!minted) return unexpected(minted.error().text);
  if (minted->minted) log_feedback("minted a new anonymous feedback identity");
  return std::move(minted->access_token);
}

std::optional<std::string> stored_anonymous_user() {
  std::optional<std::string> token = platform::keychain_get(platform::keys::kAnonAccessToken);
  // Only the claim is read, with no freshness test or renewal, so an expired token still names its
  // user.
  return token ? auth::jwt_sub(*token) : std::nullopt;
}

}  // namespace mosk::feedback
