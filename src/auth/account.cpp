// First launch, display name, sign-out and account deletion.
#include "auth/account.h"

#include <charconv>

#include "platform/keychain.h"
#include "auth/session.h"
#include "clip_cloud/requests.h"
#include "json/writer.h"
#include "library/user_library.h"
#include "supabase/client.h"
#include "util/log.h"

namespace mosk::auth {
namespace {

// A signed decimal integer, an optional "+" or "-" first; nothing else.
std::optional<int64_t> parse_signed(std::string_view text) {
  // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand. The second
  // test stops "+-5" from being read as -5.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty() || text[0] == '-') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text refuses trailing characters, as in "12x"; a number too
  // large for int64_t is reported through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

Expected<int64_t> first_launch(Timestamp now) {
  // A stored value that does not parse is treated like a missing one and is overwritten with the
  // current time below.
  if (std::optional<std::string> stored = platform::keychain_get(platform::keys::kFirstLaunchAt))
    if (std::optional<int64_t> seconds = parse_signed(*stored)) return *seconds;
  const int64_t seconds = unix_seconds(now);
  // When the time can't be stored the caller gets the error and not the time, so a returned value
  // is one the keychain holds.
  if (Expected<void> written = platform::keychain_set(platform::keys::kFirstLaunchAt, std::to_string(seconds)); !written)
    return unexpected(written.error());
  log_line("auth_first_launch_get", "initialized first_launch_at = " + std::to_string(seconds));
  return seconds;
}

records::DisplayNameState display_name_state() {
  // Only the presence of the skip mark counts here; the time stored in it is not read.
  return {platform::keychain_get(platform::keys::kDisplayName), platform::keychain_get(platform::keys::kDisplayNameSkippedAt).has_value()};
}

Expected<void> skip_display_name(Timestamp now) {
  return platform::keychain_set(platform::keys::kDisplayNameSkippedAt, std::to_string(unix_seconds(now)));
}

Expected<void> set_display_name(const std::string& name, const std::function<bool(std::function<void()>)>& start) {
  // A failed write returns before the skip mark is removed and before any push, so the earlier
  // state remains.
  if (Expected<void> written = platform::keychain_set(platform::keys::kDisplayName, name); !written) return written;
  platform::keychain_delete(platform::keys::kDisplayNameSkippedAt);
  std::string why = "no worker to run it";
  bool started = false;
  try {
    // The name is captured by value because the job may run after this call has returned and the
    // caller's string is gone.
    started = start([name] {
      if (Expected<void> pushed = push_display_name(name))
        log_line("auth_set_display_name", "pushed display_name to server");
      else
        log_line("auth_set_display_name", "server push failed (offline ok): " + pushed.error());
    });
    if (!started) why = "the program is shutting down";
  } catch (const std::exception& e) {
    why = e.what();
  }
  // The name stays stored either way; the next profile refresh pulls the
  // server's name and a later set pushes again.
  if (!started) log_line("auth_set_display_name", "could not start the push: " + why);
  // Success means the name is stored locally; a push that fails or never starts shows only in the
  // log.
  return {};
}

Expected<void> push_display_name(const std::string& name) {
  // The token is read when the push runs, not when the name was set, so signing out in between
  // ends it with "not signed in".
  std::optional<std::string> token = get_access_token();
  if (!token) return unexpected(std::string("not signed in"));
  http::Request request;
  request.method = "PATCH";
  request.url = web_base() + "/api/zozorud/me";
  request.headers = {{"Authorization", "Bearer " + *token},
                     {"Content-Type", "application/json"},
                     {"User-Agent", std::string(kUserAgent)}};
  request.body = json::write_json(Json{{"display_name", name}});
  const http::Reply reply = supabase::send(std::move(request));
  if (reply.outcome != http::Outcome::Response) return unexpected("PATCH /me: " + reply.error);
  return {};
}

void sign_out(state::AppStates& states, platform::Shell& shell) {
  // Unpairing needs the access token, so it has to come before end_session. If it fails, sign-out
  // still goes on.
  if (std::optional<std::string> token = get_access_token()) {
    if (!clip_cloud::rpc_revoke_clip_token(*token, std::nullopt))
      log_line("auth_sign_out", "could not unpair browsers (offline?)");
  }
  // The library closes under the session's lock, so work of the ended
  // session cannot reopen it in between.
  end_session([&] {
    library::close(states.library);
    shell.emit("pins:updated", nullptr);
  });
}

Expected<void> delete_account(state::AppStates& states, platform::Shell& shell, const std::string& confirm_email) {
  std::optional<std::string> token = get_access_token();
  if (!token) return unexpected(std::string("session_expired"));
  // Read while the session still exists, because the user id is needed further down to find the
  // library files.
  const std::optional<UserProfile> cached = cached_profile();
  // The backend judges the typed address; it is sent exactly as typed.
  Expected<void> deleted = supabase::delete_account(*token, confirm_email);
  // Only this code leads to a renewal, and only once: the second attempt's result is final. A
  // renewal that fails for a passing reason is reported as "offline", so the user isn't told that
  // the session is over.
  if (!deleted && deleted.error() == "session_expired") {
    RefreshOutcome renewed = refresh_session(shell, token);
    if (renewed.kind == RefreshOutcome::Kind::Transient) return unexpected(std::string("offline"));
    if (renewed.kind == RefreshOutcome::Kind::SignedOut) return unexpected(std::string("session_expired"));
    deleted = supabase::delete_account(renewed.access_token, confirm_email);
  }
  if (!deleted) return deleted;
  // Reached only once the backend has confirmed the deletion; each earlier return leaves the local
  // library, names and session as they were, apart from a renewed token.
  end_session([&] {
    // Without a cached user id there is no telling whose files to delete, so the library is only
    // closed.
    if (cached && !cached->user_id.empty())
      library::delete_user_library_files(states.library, shell.config_dir(), cached->user_id);
    else
      library::close(states.library);
    // The display name and its skip mark belong to the deleted user and must not greet the next
    // one; the first-launch time is not removed here.
    platform::keychain_delete(platform::keys::kDisplayName);
    platform::keychain_delete(platform::keys::kDisplayNameSkippedAt);
  });
  return {};
}

}  // namespace mosk::auth
