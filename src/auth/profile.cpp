/*
 * Builds the user's profile from three sources: the server's reply, the copy kept in the
 * credential store, and the claims inside the access token, which fill in a missing email or name.
 * Unreadable input gives an empty result instead of an exception, so callers handle bad data like
 * absent data. The fetch alone tells a refused token apart from its other failures.
 */
#include "auth/profile.h"

#include "auth/keychain.h"
#include "json/record.h"
#include "supabase/client.h"
#include "util/base64.h"
#include "util/log.h"

namespace mosk::auth {
namespace {

// A member of another type counts as missing, so a number or null under the key is not turned into
// text.
std::optional<std::string> string_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Json> jwt_claims(std::string_view token) {
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view part = token.substr(first + 1);
  // Keeps the text between the first and second dot: "h.p.s" gives "p". With a single dot, find
  // returns npos and the rest of the token is taken.
  part = part.substr(0, part.find('.'));
  std::optional<std::string> bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  try {
    return json::parse(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> jwt_sub(std::string_view token) {
  std::optional<Json> claims = jwt_claims(token);
  if (!claims) return std::nullopt;
  return string_member(*claims, "sub");
}

void fill_from_jwt(UserProfile& profile, std::string_view access_token) {
  const bool need_name = !profile.name || profile.name->empty();
  // Skips decoding the token when there is no gap to fill. Values the profile already has are not
  // overwritten.
  if (!profile.email.empty() && !need_name) return;
  std::optional<Json> claims = jwt_claims(access_token);
  if (!claims) return;
  if (profile.email.empty())
    if (auto email = string_member(*claims, "email")) profile.email = std::move(*email);
  if (need_name && claims->is_object()) {
    auto meta = claims->find("user_metadata");
    if (meta != claims->end() && meta->is_object()) {
      // The member that exists decides, even when it is not a string.
      const char* key = meta->contains("full_name") ? "full_name" : "name";
      if (auto name = string_member(*meta, key)) profile.name = std::move(*name);
    }
  }
}

std::optional<UserProfile> cached_profile() {
  std::optional<std::string> text = keychain_get(keys::kProfileJson);
  if (!text) return std::nullopt;
  try {
    return json::read_text<UserProfile>(*text);
  } catch (const std::exception&) {
    // A stored text that no longer parses as a profile counts as no cached profile.
    return std::nullopt;
  }
}

Expected<void> save_profile(const UserProfile& profile) { return keychain_set(keys::kProfileJson, json::to_text(profile)); }

ProfileFetch fetch_profile(const std::string& address, std::string_view access_token, std::string_view user_agent) {
  http::Request request;
  request.url = address;
  request.headers = {{"Authorization", "Bearer " + std::string(access_token)}, {"User-Agent", std::string(user_agent)}};
  const http::Reply reply = supabase::send(std::move(request));
  // Must come before the general check below, since a 401 is not a Response outcome either and
  // would be logged as a network error. The separate kind lets the caller react to a refused
  // token.
  if (reply.outcome == http::Outcome::ErrorStatus && reply.status == 401) return {ProfileFetch::Kind::Unauthorized};
  // Also takes in the other error statuses, such as 500, not only broken connections.
  if (reply.outcome != http::Outcome::Response) {
    log_line("auth_refresh_profile", "network error: " + reply.error);
    return {};
  }
  Json parsed;
  try {
    parsed = json::parse(supabase::body_text(reply));
  } catch (const std::exception& e) {
    log_line("auth_refresh_profile", std::string("parse error: ") + e.what());
    return {};
  }
  // Parsing and conversion have separate handlers so the log shows whether the body was not JSON
  // or was JSON that does not fit a profile.
  try {
    return {ProfileFetch::Kind::Profile, json::from_value<UserProfile>(parsed)};
  } catch (const std::exception& e) {
    log_line("auth_refresh_profile", std::string("profile deserialize error: ") + e.what());
    return {};
  }
}

}  // namespace mosk::auth
