// The browser sign-in, the code exchange, the profile refresh and status.
#include "auth/account.h"
#include "platform/keychain.h"
#include "auth/session.h"
#include "json/record.h"
#include "library/sign_in.h"
#include "library/user_library.h"
#include "platform/opener.h"
#include "supabase/client.h"
#include "util/log.h"

namespace mosk::auth {
namespace {

constexpr const char* kExchange = "auth_exchange_code";
constexpr const char* kRefresh = "auth_refresh_profile";

// The pending sign-in, if one begun in this run is still within its window.
bool sign_in_pending(SignInState& sign_in, Timestamp now) {
  std::lock_guard lock(sign_in.mutex);
  if (!sign_in.started_at) return false;
  const auto age = std::chrono::nanoseconds(now.unix_nanos - sign_in.started_at->unix_nanos);
  if (age >= kSignInWindow) {
    sign_in.started_at.reset();
    return false;
  }
  return true;
}

// A text member of the exchange answer.
Expected<std::string> token_member(const Json& answer, const char* key) {
  auto it = answer.is_object() ? answer.find(key) : answer.end();
  if (it == answer.end() || !it->is_string()) return unexpected("exchange response missing " + std::string(key));
  return it->get<std::string>();
}

// What follows a fetched profile: the display name pulled, the cache, the
// library, the announcement; none of it once the session the refresh began
// under (`generation`) has ended. The profile's e-mail as cached, or none
// when a sign-out came first.
Expected<std::optional<std::string>> apply_profile(uint64_t generation, state::AppStates& states,
                                                   platform::Shell& shell, UserProfile profile, std::string_view token,
                                                   dispatch::BackgroundJobs* jobs) {
  fill_from_jwt(profile, token);
  Expected<void> saved;
  const bool current = in_session(generation, [&] {
    if (profile.display_name && !profile.display_name->empty()) {
      (void)platform::keychain_set(platform::keys::kDisplayName, *profile.display_name);
      platform::keychain_delete(platform::keys::kDisplayNameSkippedAt);
      log_line("sync_display_name", "pulled from server: " + *profile.display_name);
    }
    saved = save_profile(profile);
    if (saved) library::activate_user_library(states.library, shell, profile.user_id, jobs);
  });
  if (!current) {
    log_line(kRefresh, "signed out meanwhile; the fetched profile is dropped");
    return std::optional<std::string>();
  }
  if (!saved) return unexpected(saved.error());
  shell.emit("mosk:auth-changed", nullptr);
  return std::optional<std::string>(profile.email);
}

}  // namespace

SignInState& sign_in_state() {
  static SignInState state;
  return state;
}

std::string sign_in_address() {
  std::string callback;
  for (char c : kCallback) {
    if (c == ':')
      callback += "%3A";
    else if (c == '/')
      callback += "%2F";
    else
      callback += c;
  }
  return web_base() + "/zozorud/auth?redirect=" + callback;
}

Expected<void> sign_in_start(SignInState& sign_in, Timestamp now) {
  try {
    platform::open_url(sign_in_address());
  } catch (const std::exception& e) {
    return unexpected(std::string("failed to open browser: ") + e.what());
  }
  std::lock_guard lock(sign_in.mutex);
  sign_in.started_at = now;
  return {};
}

Expected<UserProfile> exchange_code(SignInState& sign_in, state::AppStates& states, platform::Shell& shell,
                                    const std::string& code, Timestamp now, dispatch::BackgroundJobs* jobs) {
  log_line(kExchange, "frontend invoked exchange with code len=" + std::to_string(code.size()));
  std::optional<UserProfile> consumed;
  {
    std::lock_guard lock(sign_in.mutex);
    if (auto it = sign_in.consumed_codes.find(code); it != sign_in.consumed_codes.end()) consumed = it->second;
  }
  if (consumed) {
    // The same callback delivered twice answers the same profile, but only
    // while that user is still the one signed in: after a sign-out a replay
    // would announce a sign-in that nothing stands behind.
    std::optional<UserProfile> stored = cached_profile();
    if (!stored || stored->user_id != consumed->user_id) {
      log_line(kExchange, "refused: code already used and its user is not signed in");
      return unexpected(std::string("sign-in code already used"));
    }
    log_line(kExchange, "short-circuit: code already consumed, returning cached profile");
    return *consumed;
  }
  // Only a sign-in this program began may end in a session: otherwise any
  // page could sign the desktop into an account of its own choosing.
  if (!sign_in_pending(sign_in, now)) {
    log_line(kExchange, "refused: no sign-in in progress");
    return unexpected(std::string("no sign-in in progress"));
  }

  http::Request request;
  request.method = "POST";
  request.url = web_base() + "/api/zozorud/auth/exchange";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::write_json(Json{{"code", code}});
  const http::Reply reply = supabase::send(std::move(request));
  if (reply.outcome != http::Outcome::Response) {
    log_line(kExchange, "HTTP error: " + reply.error);
    return unexpected("exchange request failed: " + reply.error);
  }
  // The body carries the tokens: it is never logged.
  log_line(kExchange, "HTTP " + std::to_string(reply.status) + " from server");
  Json answer;
  try {
    answer = json::parse(supabase::body_text(reply));
  } catch (const std::exception& e) {
    return unexpected(std::string("exchange response not JSON: ") + e.what());
  }
  Expected<std::string> access = token_member(answer, "access_token");
  if (!access) return unexpected(access.error());
  Expected<std::string> refresh = token_member(answer, "refresh_token");
  if (!refresh) return unexpected(refresh.error());
  if (Expected<void> stored = store_tokens(*access, *refresh); !stored) return unexpected(stored.error());
  {
    std::lock_guard lock(sign_in.mutex);
    sign_in.started_at.reset();
  }
  // A profile cached for an earlier session is not this one's.
  platform::keychain_delete(platform::keys::kProfileJson);

  auto member = answer.find("profile");
  if (member == answer.end()) return unexpected(std::string("exchange response missing profile object"));
  UserProfile profile;
  try {
    profile = json::from_value<UserProfile>(*member);
  } catch (const std::exception& e) {
    return unexpected(std::string("failed to parse profile object: ") + e.what());
  }
  fill_from_jwt(profile, *access);
  if (Expected<void> saved = save_profile(profile); !saved) return unexpected(saved.error());
  library::activate_user_library(states.library, shell, profile.user_id, jobs);
  log_line(kExchange, "success \u2014 stored tokens + profile for " + profile.email);
  {
    std::lock_guard lock(sign_in.mutex);
    sign_in.consumed_codes[code] = profile;
  }
  return profile;
}

Expected<void> refresh_profile(state::AppStates& states, platform::Shell& shell, dispatch::BackgroundJobs* jobs) {
  // Before the token: a sign-out from here on shows as a new generation.
  const uint64_t generation = session_generation();
  std::optional<std::string> token = get_access_token();
  if (!token) return {};
  if (std::optional<UserProfile> cached = cached_profile(); cached && !cached->user_id.empty())
    in_session(generation, [&] { library::activate_user_library(states.library, shell, cached->user_id, jobs); });
  const std::string address = web_base() + "/api/zozorud/me";
  ProfileFetch fetched = fetch_profile(address, *token, kUserAgent);
  std::string used = std::move(*token);
  const char* done = "refreshed profile for ";
  if (fetched.kind == ProfileFetch::Kind::Unauthorized) {
    RefreshOutcome renewed = refresh_session(shell, used);
    if (renewed.kind != RefreshOutcome::Kind::Refreshed) return {};
    used = std::move(renewed.access_token);
    fetched = fetch_profile(address, used, kUserAgent);
    done = "refreshed profile (post-refresh) for ";
  }
  if (fetched.kind != ProfileFetch::Kind::Profile) return {};
  Expected<std::optional<std::string>> email =
      apply_profile(generation, states, shell, std::move(*fetched.profile), used, jobs);
  if (!email) return unexpected(email.error());
  if (*email) log_line(kRefresh, done + **email);
  return {};
}

records::AuthStatus status() {
  records::AuthStatus out;
  out.signed_in = get_access_token().has_value();
  if (out.signed_in) out.profile = cached_profile();
  log_line("auth_status", std::string("signed_in=") + (out.signed_in ? "true" : "false") +
                              " profile=" + (out.profile ? out.profile->email : "none"));
  return out;
}

}  // namespace mosk::auth
