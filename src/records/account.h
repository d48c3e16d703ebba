#pragma once
// The signed-in user's account profile: received from the hosted backend,
// cached as text in the keychain, handed to the interface in auth_status.
// Keys are matched exactly; unknown keys are dropped.
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct UserProfile {
  std::string user_id;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> display_name;
  bool operator==(const UserProfile&) const = default;
};
inline auto json_record(json::Tag<UserProfile>) {
  using R = UserProfile;
  // `name` must stand in the array form (null allowed); `display_name` may be left off.
  return json::record<R>("UserProfile", json::field("user_id", &R::user_id), json::field("email", &R::email),
                         json::field("name", &R::name), json::field("display_name", &R::display_name).or_default());
}

}  // namespace mosk::records

// Read and written once, in records/account_instances.cpp.
#define MOSK_ACCOUNT_RECORDS(X) \
  X(mosk::records::UserProfile)
MOSK_ACCOUNT_RECORDS(MOSK_JSON_RECORD_EXTERN)
