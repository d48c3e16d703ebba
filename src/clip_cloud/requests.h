#pragma once
// The requests the desktop makes to the hosted backend about clips on the
// signed-in user's behalf, with their one header setup and failure mapping.
// The caller brings the access token: renewing it is the account area's
// (auth), which builds on this and never the other way round.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/clips.h"
#include "util/curl_easy.h"
#include "util/expected.h"

namespace mosk::clip_cloud {

inline constexpr std::string_view kUserAgent = "MoskZozorud/0.7.3";
inline constexpr std::chrono::milliseconds kTimeLimit{15'000};

// Why one request failed: the backend answered 401, or a text.
struct ClipCloudFailure {
  bool unauthorized = false;
  std::string text{};  // empty when unauthorized
};
// "unauthorized" for a 401, the text otherwise.
std::string failure_text(const ClipCloudFailure& failure);

// A request to base + path with the common headers, in this order:
// "apikey" (the client key), "Authorization" ("Bearer " + token),
// "User-Agent"; then `extra` when given. Time limit 15 s.
http::Request with_auth_headers(std::string method, std::string_view path, std::string_view access_token,
                                std::optional<http::Header> extra = std::nullopt);

// The failure of a reply, or none when its status is below 400: a transport
// failure is the client's description, 401 is unauthorized (the body is not
// read), any other error status "<status>: <body>".
std::optional<ClipCloudFailure> request_failure(const http::Reply& reply);

// Whether `id` is a UUID in the 36-character hyphenated form (any letter case).
bool is_hyphenated_uuid(std::string_view id);

// POST base + "/rest/v1/rpc/revoke_clip_token" with {"p_id": id}, or
// {"p_id": null} without one (every clip token of the user: every paired
// browser is unpaired). An id that is no hyphenated UUID fails "bad id"
// before anything is sent. The answer's body is not read.
Expected<void, ClipCloudFailure> rpc_revoke_clip_token(std::string_view access_token,
                                                       const std::optional<std::string>& token_id);

// The oldest pending rows of the capture queue asked for.
inline constexpr int kPendingLimit = 50;

// GET the oldest kPendingLimit pending rows of "capture_queue" with the
// exact total ("Prefer: count=exact"); the reply is the caller's to read
// (its "Content-Range" header and its body).
Expected<http::Reply, ClipCloudFailure> get_pending_clips(std::string_view access_token);
// DELETE the queue's finished rows; the answer's body is not read.
Expected<void, ClipCloudFailure> delete_done_rows(std::string_view access_token);
// DELETE one queue row; an id that is no hyphenated UUID fails "bad id"
// before anything is sent; otherwise it is sent as given.
Expected<void, ClipCloudFailure> delete_capture_row_as(std::string_view access_token, std::string_view clip_id);
// The user's clip tokens, newest first, read as paired browsers.
Expected<std::vector<records::PairedBrowser>, ClipCloudFailure> get_paired_browsers(std::string_view access_token);
// POST base + "/rest/v1/rpc/issue_clip_token" with {"p_label": label}.
Expected<records::IssuedToken, ClipCloudFailure> rpc_issue_clip_token(std::string_view access_token,
                                                                      std::string_view label);

}  // namespace mosk::clip_cloud
