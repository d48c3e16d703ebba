/*
 * Builds, sends and judges the backend requests about clips. Each call starts from
 * with_auth_headers, goes out through supabase::send and has its reply sorted by request_failure;
 * most do this through sent(). A 401 is kept apart from other failures so that the caller can
 * renew the token and repeat the call. Nothing is kept between calls, and no call here retries.
 */
#include "clip_cloud/requests.h"

#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "supabase/client.h"

namespace mosk::clip_cloud {

std::string failure_text(const ClipCloudFailure& failure) {
  return failure.unauthorized ? "unauthorized" : failure.text;
}

// The path is appended as it stands, without escaping, so callers must pass a finished query and
// check any id they put into it.
http::Request with_auth_headers(std::string method, std::string_view path, std::string_view access_token,
                                std::optional<http::Header> extra) {
  http::Request r;
  r.method = std::move(method);
  r.url = supabase::base_url() + std::string(path);
  r.headers = {{"apikey", supabase::anon_key()},
               {"Authorization", "Bearer " + std::string(access_token)},
               {"User-Agent", std::string(kUserAgent)}};
  if (extra) r.headers.push_back(std::move(*extra));
  r.time_limit = kTimeLimit;
  return r;
}

// The outcome is judged before the status, as only an ErrorStatus reply gets as far as the 401
// test. A 500 with body "oops" gives "500: oops".
std::optional<ClipCloudFailure> request_failure(const http::Reply& reply) {
  switch (reply.outcome) {
    case http::Outcome::Response:
      return std::nullopt;
    case http::Outcome::TransportFailure:
      return ClipCloudFailure{false, reply.error};
    case http::Outcome::ErrorStatus:
      break;
  }
  if (reply.status == 401) return ClipCloudFailure{true};
  return ClipCloudFailure{false, std::to_string(reply.status) + ": " + supabase::body_text(reply)};
}

bool is_hyphenated_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    // The hyphens of the 8-4-4-4-12 grouping fall at these indexes; every other position must be a
    // hex digit.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Expected<void, ClipCloudFailure> rpc_revoke_clip_token(std::string_view access_token,
                                                       const std::optional<std::string>& token_id) {
  // Only a given id is checked. None at all is a valid request meaning every token, so callers
  // must not use it for an unknown id.
  if (token_id && !is_hyphenated_uuid(*token_id)) return unexpected(ClipCloudFailure{false, "bad id"});
  http::Request request = with_auth_headers("POST", "/rest/v1/rpc/revoke_clip_token", access_token);
  request.headers.push_back({"Content-Type", "application/json"});
  // The key is written even without an id, as an explicit null.
  request.body = json::write_json(Json{{"p_id", token_id ? Json(*token_id) : Json(nullptr)}});
  if (auto failure = request_failure(supabase::send(std::move(request)))) return unexpected(std::move(*failure));
  return {};
}

namespace {

// Asks the backend to leave the affected rows out of its answer, since the deletions don't read
// it.
const http::Header kReturnMinimal{"Prefer", "return=minimal"};

// Sends the request; its failure, or the reply.
Expected<http::Reply, ClipCloudFailure> sent(http::Request request) {
  http::Reply reply = supabase::send(std::move(request));
  if (auto failure = request_failure(reply)) return unexpected(std::move(*failure));
  return reply;
}

// The reply's body read as T; the reader's description as the failure.
template <class T>
Expected<T, ClipCloudFailure> read_body(const http::Reply& reply) {
  try {
    return json::read_text<T>(reply.body);
  } catch (const std::exception& e) {
    return unexpected(ClipCloudFailure{false, e.what()});
  }
}

http::Request json_post(std::string_view path, std::string_view access_token, const Json& body) {
  http::Request request = with_auth_headers("POST", path, access_token);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json::write_json(body);
  return request;
}

}  // namespace

// Oldest first, so when more than kPendingLimit rows wait, the earliest are handed over first. The
// exact count lets the caller see that more remain than the page holds.
Expected<http::Reply, ClipCloudFailure> get_pending_clips(std::string_view access_token) {
  return sent(with_auth_headers(
      "GET",
      "/rest/v1/capture_queue?select=*&status=eq.pending&order=created_at.asc&limit=" + std::to_string(kPendingLimit),
      access_token, http::Header{"Prefer", "count=exact"}));
}

Expected<void, ClipCloudFailure> delete_done_rows(std::string_view access_token) {
  auto reply = sent(with_auth_headers("DELETE", "/rest/v1/capture_queue?status=eq.done", access_token, kReturnMinimal));
  if (!reply) return unexpected(std::move(reply.error()));
  return {};
}

Expected<void, ClipCloudFailure> delete_capture_row_as(std::string_view access_token, std::string_view clip_id) {
  // The id becomes part of the query string. Letting only hex digits and hyphens through keeps
  // characters such as "&" from changing the filter that limits the deletion to one row.
  if (!is_hyphenated_uuid(clip_id)) return unexpected(ClipCloudFailure{false, "bad id"});
  auto reply = sent(with_auth_headers("DELETE", "/rest/v1/capture_queue?id=eq." + std::string(clip_id), access_token,
                                      kReturnMinimal));
  if (!reply) return unexpected(std::move(reply.error()));
  return {};
}

Expected<std::vector<records::PairedBrowser>, ClipCloudFailure> get_paired_browsers(std::string_view access_token) {
  auto reply = sent(with_auth_headers(
      "GET", "/rest/v1/clip_tokens?select=id,label,created_at,last_used_at&order=created_at.desc", access_token));
  if (!reply) return unexpected(std::move(reply.error()));
  return read_body<std::vector<records::PairedBrowser>>(*reply);
}

Expected<records::IssuedToken, ClipCloudFailure> rpc_issue_clip_token(std::string_view access_token,
                                                                      std::string_view label) {
  // The label travels as a JSON value, so it needs no check or escaping here, unlike the ids
  // placed in a URL.
  auto reply = sent(json_post("/rest/v1/rpc/issue_clip_token", access_token, Json{{"p_label", std::string(label)}}));
  if (!reply) return unexpected(std::move(reply.error()));
  return read_body<records::IssuedToken>(*reply);
}

}  // namespace mosk::clip_cloud
