#include "auth/session.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/keychain.h"
#include "config/context.h"
#include "util/env.h"
#include "util/log.h"

namespace mosk::auth {
namespace {

// One token pair in the credential store and the lock that makes its
// renewals single-flight.
struct Identity {
  std::string_view access_key;
  std::string_view refresh_key;
  const char* missing;    // the failure when no refresh token is stored
  const char* refreshed;  // the log line's subject after a renewal
  bool signed_in;         // the signed-in session (its writes are logged)
  std::mutex mutex{};
  // Bumped, under the mutex, whenever the stored pair changes: a caller
  // that saw another value before it got the lock knows the pair it meant
  // to renew is gone.
  std::atomic<uint64_t> changes{0};
};

Identity& session() {
  static Identity id{platform::keys::kAccessToken, platform::keys::kRefreshToken, "no refresh token in keychain", "tokens", true};
  return id;
}

Identity& anonymous() {
  static Identity id{platform::keys::kAnonAccessToken, platform::keys::kAnonRefreshToken, "no anonymous refresh token in keychain",
                     "anonymous tokens", false};
  return id;
}

// The signed-in session's lock and generation (session.h: in_session).
// Held only for steps on this machine, never across a request.
struct SessionGuard {
  std::mutex mutex;
  std::atomic<uint64_t> generation{0};  // moved on under mutex
};

SessionGuard& guard() {
  static SessionGuard g;
  return g;
}

constexpr const char* kEndedWhileRenewing = "the session ended while it was being renewed";

// REQUIRES: id.mutex.
Expected<void> write_pair(Identity& id, std::string_view access, std::string_view refresh) {
  if (id.signed_in)
    log_line("store_tokens", "access_token len=" + std::to_string(access.size()) +
                                 " refresh_token len=" + std::to_string(refresh.size()));
  Expected<void> done = platform::keychain_set(id.access_key, access);
  if (done) done = platform::keychain_set(id.refresh_key, refresh);
  ++id.changes;  // also after a failed write: what is stored is no longer the pair it was
  if (done && id.signed_in) log_line("store_tokens", "both tokens written (chunked if needed)");
  return done;
}

// REQUIRES: id.mutex. `changes_seen` is id.changes as the caller saw it
// before waiting for the lock, `seen` the refresh token it read then (if
// it read one): when either moved on, another caller has renewed or signed
// in meanwhile and its access token is the answer. For the signed-in
// session, a sign-out while the request is out wins: the new pair is
// dropped and `ended` set.
Expected<std::string, supabase::TokenFailure> renew_locked(Identity& id, uint64_t changes_seen,
                                                           const std::optional<std::string>& seen, bool& ended) {
  if (id.changes != changes_seen)
    if (std::optional<std::string> access = platform::keychain_get(id.access_key)) return std::move(*access);
  // Read before the refresh token, so a sign-out after this point shows.
  const uint64_t generation = guard().generation;
  std::optional<std::string> current = platform::keychain_get(id.refresh_key);
  if (!current) return unexpected(supabase::TokenFailure{id.missing});
  if (seen && *seen != *current)
    if (std::optional<std::string> access = platform::keychain_get(id.access_key)) return std::move(*access);
  Expected<supabase::TokenPair, supabase::TokenFailure> pair = supabase::refresh_tokens(*current);
  if (!pair) return unexpected(pair.error());
  Expected<void> written;
  if (id.signed_in) {
    std::lock_guard hold(guard().mutex);
    if (guard().generation != generation) {
      log_line("refresh", "signed out meanwhile; the renewed tokens are dropped");
      ended = true;
      return unexpected(supabase::TokenFailure{kEndedWhileRenewing});
    }
    written = write_pair(id, pair->access_token, pair->refresh_token);
  } else {
    written = write_pair(id, pair->access_token, pair->refresh_token);
  }
  if (!written) return unexpected(supabase::TokenFailure{written.error(), 0, "", *current});
  log_line("supabase", std::string(id.refreshed) +
                           " refreshed (new access_token len=" + std::to_string(pair->access_token.size()) + ")");
  return std::move(pair->access_token);
}

// REQUIRES: guard().mutex.
void delete_session_locked() {
  platform::keychain_delete(platform::keys::kAccessToken);
  platform::keychain_delete(platform::keys::kRefreshToken);
  platform::keychain_delete(platform::keys::kProfileJson);
  ++session().changes;
  ++guard().generation;
}

void delete_session() {
  std::lock_guard hold(guard().mutex);
  delete_session_locked();
}

// REQUIRES: session().mutex. Removes the session unless a refresh token
// other than `refused` is stored now; true when it removed it.
bool end_if_still_stored_locked(std::string_view refused) {
  std::lock_guard hold(guard().mutex);
  std::optional<std::string> current = platform::keychain_get(platform::keys::kRefreshToken);
  if (current && *current != refused) return false;
  delete_session_locked();
  return true;
}

}  // namespace

std::string web_base() { return env_text("MOSK_WEB_BASE").value_or(config::account_defaults().web_base); }

std::optional<std::string> get_access_token() {
  std::optional<std::string> token = platform::keychain_get(platform::keys::kAccessToken);
  if (!token) log_line("get_access_token", "no token found in keychain");
  return token;
}

Expected<void> store_tokens(std::string_view access_token, std::string_view refresh_token) {
  std::lock_guard lock(session().mutex);
  std::lock_guard hold(guard().mutex);
  ++guard().generation;  // a new session: what the last one began is not its work
  return write_pair(session(), access_token, refresh_token);
}

uint64_t session_generation() { return guard().generation; }

bool in_session(uint64_t generation, const std::function<void()>& step) {
  std::lock_guard hold(guard().mutex);
  if (guard().generation != generation) return false;
  step();
  return true;
}

void end_session(const std::function<void()>& with_it) {
  std::lock_guard hold(guard().mutex);
  if (with_it) with_it();
  delete_session_locked();
}

bool end_session_if_refused(const supabase::TokenFailure& failure) {
  if (!supabase::is_dead_refresh(failure) || failure.refresh_token.empty()) return false;
  std::lock_guard lock(session().mutex);
  return end_if_still_stored_locked(failure.refresh_token);
}

RefreshOutcome refresh_session(platform::Shell& shell, const std::optional<std::string>& sent_with) {
  Identity& id = session();
  const uint64_t changes = id.changes;
  const std::optional<std::string> seen = platform::keychain_get(platform::keys::kRefreshToken);
  std::unique_lock lock(id.mutex);
  // What was stored when the 401 arrived may already be a renewal's pair
  // made after the refused request left: only the token that request
  // carried tells whether the stored one is newer.
  if (sent_with)
    if (std::optional<std::string> access = platform::keychain_get(id.access_key); access && *access != *sent_with)
      return {RefreshOutcome::Kind::Refreshed, std::move(*access)};
  // Without a refresh token there is nothing to renew, unless a sign-in
  // stored one while this call waited for the lock.
  if (seen || id.changes != changes) {
    bool ended = false;
    Expected<std::string, supabase::TokenFailure> renewed = renew_locked(id, changes, seen, ended);
    if (renewed) return {RefreshOutcome::Kind::Refreshed, std::move(*renewed)};
    // The sign-out that ended it has done the rest.
    if (ended) return {RefreshOutcome::Kind::SignedOut, {}};
    const supabase::TokenFailure& failure = renewed.error();
    const bool none_stored = failure.refresh_token.empty() && failure.text == id.missing;
    if (!none_stored) {
      if (!supabase::is_dead_refresh(failure)) {
        log_line("refresh", "transient: " + failure.text);
        return {RefreshOutcome::Kind::Transient, {}};
      }
      log_line("refresh", "token permanently dead: " + failure.text);
      if (!end_if_still_stored_locked(failure.refresh_token)) {
        // Another session replaced the refused one meanwhile (from outside
        // this process, which never renews without the lock): it stands.
        if (std::optional<std::string> access = platform::keychain_get(platform::keys::kAccessToken))
          return {RefreshOutcome::Kind::Refreshed, std::move(*access)};
      }
      lock.unlock();
      shell.emit("mosk:auth-changed", nullptr);
      return {RefreshOutcome::Kind::SignedOut, {}};
    }
  }
  delete_session();
  lock.unlock();
  shell.emit("mosk:auth-changed", nullptr);
  return {RefreshOutcome::Kind::SignedOut, {}};
}

Expected<std::string, supabase::TokenFailure> refresh_and_store_tokens() {
  Identity& id = session();
  const uint64_t changes = id.changes;
  std::lock_guard lock(id.mutex);
  bool ended = false;
  return renew_locked(id, changes, std::nullopt, ended);
}

Expected<std::string, supabase::TokenFailure> refresh_anonymous_tokens() {
  Identity& id = anonymous();
  const uint64_t changes = id.changes;
  std::lock_guard lock(id.mutex);
  bool ended = false;
  return renew_locked(id, changes, std::nullopt, ended);
}

Expected<AnonymousToken, supabase::TokenFailure> mint_anonymous_tokens(const std::optional<std::string>& seen) {
  Identity& id = anonymous();
  std::lock_guard lock(id.mutex);
  std::optional<std::string> current = platform::keychain_get(id.access_key);
  if (current && current != seen) return AnonymousToken{std::move(*current), false};
  Expected<supabase::TokenPair, supabase::TokenFailure> pair = supabase::sign_in_anonymously();
  if (!pair) return unexpected(pair.error());
  if (Expected<void> written = write_pair(id, pair->access_token, pair->refresh_token); !written)
    return unexpected(supabase::TokenFailure{written.error()});
  return AnonymousToken{std::move(pair->access_token), true};
}

}  // namespace mosk::auth
