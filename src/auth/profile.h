#pragma once
// The signed-in user's profile: its cache in the credential store, the
// request that fetches it from the web application, and what an access
// token's claims can fill in.
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "records/account.h"
#include "util/expected.h"

namespace mosk::auth {

using records::UserProfile;

inline constexpr std::string_view kUserAgent = "MoskZozorud/0.7.3";

// The claims of a token: the part between its first and second "." as
// unpadded base64url, parsed as JSON. None for a token without ".", a part
// that does not decode (padding included) or is not JSON. The signature and
// the expiry are not looked at.
std::optional<Json> jwt_claims(std::string_view token);
// The "sub" claim when it is a string.
std::optional<std::string> jwt_sub(std::string_view token);

// An empty email takes the claim "email"; a null or empty name takes
// "user_metadata"."full_name" when that member exists, else
// "user_metadata"."name", each only when it is a string. display_name is
// never touched; without claims nothing changes.
void fill_from_jwt(UserProfile& profile, std::string_view access_token);

// "auth.profile_json" read as a profile; none when absent or unreadable.
std::optional<UserProfile> cached_profile();
Expected<void> save_profile(const UserProfile& profile);

// One GET of the profile with the token (logged as "[auth_refresh_profile]
// ..." when it fails other than by 401).
struct ProfileFetch {
  enum class Kind { Profile, Unauthorized, Failed };
  Kind kind = Kind::Failed;
  std::optional<UserProfile> profile{};
};
ProfileFetch fetch_profile(const std::string& address, std::string_view access_token, std::string_view user_agent);

}  // namespace mosk::auth
