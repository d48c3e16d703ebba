#pragma once
// The clip requests that find the access token themselves and renew it once
// when the backend answers 401. The token and its renewal come from the
// caller as a Session: the account area (auth), which builds on this area,
// hands its own (auth::clip_session), so the two never include each other.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "clip_cloud/requests.h"
#include "records/clips.h"
#include "util/expected.h"

namespace mosk::clip_cloud {

// What renewing the signed-in session gave.
struct Renewal {
  enum class Kind { Refreshed, SignedOut, Transient };
  Kind kind = Kind::Transient;
  std::string access_token{};  // Refreshed only
};

struct Session {
  std::function<std::optional<std::string>()> access_token;  // none: nobody is signed in
  // Renews after a 401 to a request sent with `sent_with`; a token stored
  // since then is the answer without another renewal.
  std::function<Renewal(const std::string& sent_with)> renew;
};

// One renewal: no token fails "signed_out" before anything is sent; a 401
// renews the session ("signed_out" when it is gone, "token refresh failed"
// when the renewal failed for a passing reason) and sends once more with the
// new token, whose 401 is "unauthorized"; any other failure is its own text,
// at once, without a renewal.
namespace detail {
template <class T>
Expected<T, std::string> success_of(Expected<T, ClipCloudFailure>& answer) {
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*answer);
  }
}
}  // namespace detail

template <class T>
Expected<T, std::string> with_one_renewal(const Session& session,
                                          const std::function<Expected<T, ClipCloudFailure>(std::string_view)>& send) {
  const std::optional<std::string> token = session.access_token();
  if (!token) return unexpected(std::string("signed_out"));
  auto first = send(*token);
  if (first) return detail::success_of(first);
  if (!first.error().unauthorized) return unexpected(first.error().text);
  const Renewal renewed = session.renew(*token);
  switch (renewed.kind) {
    case Renewal::Kind::SignedOut:
      return unexpected(std::string("signed_out"));
    case Renewal::Kind::Transient:
      return unexpected(std::string("token refresh failed"));
    case Renewal::Kind::Refreshed:
      break;
  }
  auto second = send(renewed.access_token);
  if (second) return detail::success_of(second);
  return unexpected(failure_text(second.error()));
}

// The paired browsers, newest first (clipper_paired_list).
Expected<std::vector<records::PairedBrowser>, std::string> list_paired_browsers(const Session& session);
// A new clip token for a browser being paired.
Expected<records::IssuedToken, std::string> issue_clip_token(const Session& session, std::string_view label);
// Unpairs one browser (clipper_unpair); "bad id" unless a hyphenated UUID.
Expected<void, std::string> revoke_clip_token(const Session& session, std::string_view token_id);
// Removes one row of the capture queue (a consumed cloud clip's).
Expected<void, std::string> delete_capture_row(const Session& session, std::string_view clip_id);

}  // namespace mosk::clip_cloud
