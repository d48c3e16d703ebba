/*
 * Asks the web service for a summary of a product choice and turns each way this can fail into a
 * SummaryError. The access token is fetched first, then one POST is sent, and the reply is sorted
 * by transport result, HTTP status and finally body. to_json gives the error the form that callers
 * see.
 */
#include "ai/summarize.h"

#include "auth/profile.h"
#include "auth/session.h"
#include "records/clips.h"
#include "supabase/client.h"

namespace mosk::ai {
namespace {

const char* kind_name(SummaryError::Kind kind) {
  switch (kind) {
    case SummaryError::Kind::NotAuthenticated:
      return "NotAuthenticated";
    case SummaryError::Kind::NotFound:
      return "NotFound";
    case SummaryError::Kind::RateLimited:
      return "RateLimited";
    case SummaryError::Kind::Network:
      return "Network";
    case SummaryError::Kind::Other:
      break;
  }
  return "Other";
}

}  // namespace

Json to_json(const SummaryError& error) {
  Json out{{"kind", kind_name(error.kind)}};
  // The other kinds explain themselves, so they are written without a message key.
  if (error.kind == SummaryError::Kind::Network || error.kind == SummaryError::Kind::Other)
    out["message"] = error.message;
  return out;
}

Expected<std::string, SummaryError> summarize(const std::string& product_name, const std::optional<std::string>& room,
                                              const records::ChosenAlternative& chosen) {
  using Kind = SummaryError::Kind;
  const std::optional<std::string> token = auth::get_access_token();
  // Without a token nothing is sent.
  if (!token) return unexpected(SummaryError{Kind::NotAuthenticated});
  http::Request request;
  request.method = "POST";
  request.url = auth::web_base() + "/api/zozorud/ai/summarize";
  request.headers = {{"Authorization", "Bearer " + *token},
                     {"User-Agent", std::string(auth::kUserAgent)},
                     {"Content-Type", "application/json"}};
  request.body = records::summary_request_body(product_name, room, chosen);
  request.time_limit = supabase::kTimeLimit;
  const http::Reply reply = supabase::send(std::move(request));
  switch (reply.outcome) {
    case http::Outcome::TransportFailure:
      return unexpected(SummaryError{Kind::Network, reply.error});
    case http::Outcome::ErrorStatus:
      // Three statuses have a kind of their own; the rest become Other with the status and body in
      // the message, so a 503 starts with "HTTP 503: ".
      if (reply.status == 401) return unexpected(SummaryError{Kind::NotAuthenticated});
      if (reply.status == 404) return unexpected(SummaryError{Kind::NotFound});
      if (reply.status == 429) return unexpected(SummaryError{Kind::RateLimited});
      return unexpected(
          SummaryError{Kind::Other, "HTTP " + std::to_string(reply.status) + ": " + supabase::body_text(reply)});
    case http::Outcome::Response:
      break;
  }
  // A success status does not promise a readable body, so a parse failure is returned as Other
  // instead of being thrown to the caller.
  try {
    return json::read_text<records::SummarizeResponse>(reply.body).summary;
  } catch (const std::exception& e) {
    return unexpected(SummaryError{Kind::Other, std::string("bad response body: ") + e.what()});
  }
}

}  // namespace mosk::ai
