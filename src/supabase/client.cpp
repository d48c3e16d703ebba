/*
 * Turns each account operation into one POST and its reply into a value or an error. The public
 * functions assemble address, headers and body through post(), hand the request to send(), and
 * pass the reply to a reader: stored_answer for row inserts and uploads, token_answer for sign-in
 * and refresh, while delete_account maps the reply to short codes itself. No state is kept between
 * calls. The data URL parser at the end stands apart and sends nothing.
 */
#include "supabase/client.h"

#include "config/context.h"
#include "json/record.h"
#include "json/writer.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/env.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::supabase {
namespace {

// Leaves the time limit and the connection policy alone: send() settles those, so a request built
// here has to go out through it.
http::Request post(std::string path, http::Headers headers, std::string body) {
  http::Request r;
  r.method = "POST";
  r.url = base_url() + path;
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// A body that is not valid UTF-8 leaves nothing after the colon: status 500 with such a body reads
// "500: ".
std::string status_and_body(const http::Reply& reply) { return std::to_string(reply.status) + ": " + body_text(reply); }

std::string compact(const Json& value) { return json::write_json(value); }

// The answer to a write (`what`: "insert", "upload") of `where`: success
// only with a 2xx status.
Expected<void> stored_answer(const http::Reply& reply, const std::string& what, const std::string& where) {
  switch (reply.outcome) {
    case http::Outcome::TransportFailure:
      return unexpected(what + " " + where + ": " + reply.error);
    case http::Outcome::ErrorStatus:
      return unexpected(what + " " + where + ": " + std::to_string(reply.status) + " " + body_text(reply));
    case http::Outcome::Response:
      break;
  }
  // A Response outcome alone does not prove that anything was stored, so the status is checked as
  // well: 201 passes, while a 302, which send() does not follow, would be an error here.
  if (reply.status < 200 || reply.status > 299) return unexpected(what + " returned " + status_and_body(reply));
  return {};
}

// Reads the pair of an authentication answer; `what` names the request in
// the texts ("anonymous sign-in", "refresh").
Expected<TokenPair, TokenFailure> token_answer(const http::Reply& reply, const std::string& what) {
  switch (reply.outcome) {
    case http::Outcome::TransportFailure:
      return unexpected(TokenFailure{what + " request: " + reply.error});
    case http::Outcome::ErrorStatus:
      // The one branch that fills in status and body. is_dead_refresh judges by these two, so the
      // other failures, which keep status 0, can't end a session.
      return unexpected(TokenFailure{what + " returned " + status_and_body(reply), reply.status, body_text(reply)});
    case http::Outcome::Response:
      break;
  }
  Json parsed;
  try {
    parsed = json::parse(body_text(reply));
  } catch (const std::exception& e) {
    return unexpected(TokenFailure{what + " body: " + e.what()});
  }
  TokenPair pair;
  // The access token is looked up first, so an answer lacking both members is reported as missing
  // access_token. A failure on the second drops the half-filled pair.
  for (auto [member, out] :
       {std::pair{"access_token", &pair.access_token}, std::pair{"refresh_token", &pair.refresh_token}}) {
    auto found = parsed.is_object() ? parsed.find(member) : parsed.end();
    // The order of the tests matters: `found` is dereferenced only after the value is known to be
    // an object that has the member. Presence and type are checked, not content, so an empty
    // string passes.
    if (!parsed.is_object() || found == parsed.end() || !found->is_string())
      return unexpected(TokenFailure{what + " response missing " + member});
    *out = found->get<std::string>();
  }
  return pair;
}

}  // namespace

std::string base_url() { return env_text("MOSK_SUPABASE_URL").value_or(config::account_defaults().supabase_url); }

std::string anon_key() {
  return env_text("MOSK_SUPABASE_ANON_KEY").value_or(config::account_defaults().supabase_anon_key);
}

http::Reply send(http::Request request) {
  // The request was taken by value, so these settings override whatever the caller put there
  // without touching the caller's own copy.
  request.time_limit = ScopedTimeLimit::limit_or(request.time_limit);
  request.environment_proxy = false;
  request.max_redirects = 0;
  return http::perform(request);
}

std::string body_text(const http::Reply& reply) { return is_valid_utf8(reply.body) ? reply.body : std::string(); }

bool is_dead_refresh(const TokenFailure& failure) {
  // Also covers status 0, so a failure without an error status is never searched for the markers.
  if (failure.status < 400) return false;
  // The markers are written in lower case, so the body has to be lowered before the search. A 400
  // whose body contains "Already_Used" matches "already_used"; a 500 with none of the four leaves
  // the session alive.
  const std::string body = ascii_lower(failure.body);
  for (std::string_view marker : {"already_used", "invalid_grant", "invalid refresh token", "expired"})
    if (body.find(marker) != std::string::npos) return true;
  return false;
}

Expected<std::string> insert_row(std::string_view table, std::string_view json_body, std::string_view bearer) {
  const std::string name(table);
  http::Reply reply = send(post("/rest/v1/" + name,
                                {{"Authorization", "Bearer " + std::string(bearer)},
                                 {"apikey", anon_key()},
                                 {"Content-Type", "application/json"},
                                 {"Prefer", "return=representation"}},
                                std::string(json_body)));
  // The table name goes into the error text; the rows come back in the body because of the Prefer
  // header above.
  if (Expected<void> stored = stored_answer(reply, "insert", name); !stored) return unexpected(stored.error());
  return body_text(reply);
}

Expected<std::string> upload_object(std::string_view bucket, std::string_view path, std::string_view content_type,
                                    std::string_view bytes, std::string_view bearer) {
  // Serves both as the tail of the address and as the object's name in error texts, such as
  // "photos/a.png".
  const std::string where = std::string(bucket) + "/" + std::string(path);
  http::Reply reply = send(post("/storage/v1/object/" + where,
                                {{"Authorization", "Bearer " + std::string(bearer)},
                                 {"apikey", anon_key()},
                                 {"Content-Type", std::string(content_type)},
                                 {"x-upsert", "false"}},
                                std::string(bytes)));
  if (Expected<void> stored = stored_answer(reply, "upload", where); !stored) return unexpected(stored.error());
  return std::string(path);
}

Expected<void> delete_account(std::string_view bearer, std::string_view confirm_email) {
  http::Reply reply = send(post("/functions/v1/delete-account",
                                {{"Authorization", "Bearer " + std::string(bearer)},
                                 {"apikey", anon_key()},
                                 {"Content-Type", "application/json"},
                                 {"x-region", "eu-north-1"}},
                                compact(Json{{"confirm_email", std::string(confirm_email)}})));
  switch (reply.outcome) {
    case http::Outcome::Response:
      return {};
    case http::Outcome::TransportFailure:
      log_line("supabase", "delete-account request: " + reply.error);
      return unexpected(std::string("offline"));
    case http::Outcome::ErrorStatus:
      break;
  }
  // These two statuses are settled before the body is read, so their codes win over an "error"
  // text the answer may carry.
  if (reply.status == 404) return unexpected(std::string("unavailable"));
  if (reply.status == 401) return unexpected(std::string("session_expired"));
  // A body that does not parse is no separate failure: the exception is swallowed and the general
  // code below is returned. A 409 with {"error":"mismatch"} gives "mismatch"; a 500 with an HTML
  // page gives "delete_failed".
  try {
    const Json parsed = json::parse(body_text(reply));
    if (parsed.is_object()) {
      auto code = parsed.find("error");
      if (code != parsed.end() && code->is_string()) return unexpected(code->get<std::string>());
    }
  } catch (const std::exception&) {
  }
  return unexpected(std::string("delete_failed"));
}

Expected<TokenPair, TokenFailure> sign_in_anonymously() {
  http::Reply reply =
      send(post("/auth/v1/signup", {{"apikey", anon_key()}, {"Content-Type", "application/json"}}, "{}"));
  return token_answer(reply, "anonymous sign-in");
}

Expected<TokenPair, TokenFailure> refresh_tokens(std::string_view refresh_token) {
  http::Reply reply = send(post("/auth/v1/token?grant_type=refresh_token",
                                {{"apikey", anon_key()}, {"Content-Type", "application/json"}},
                                compact(Json{{"refresh_token", std::string(refresh_token)}})));
  Expected<TokenPair, TokenFailure> answer = token_answer(reply, "refresh");
  if (answer) return answer;
  TokenFailure failure = answer.error();
  // token_answer sees only the reply, so the token that was sent is added here, on a copy of the
  // failure.
  failure.refresh_token = std::string(refresh_token);
  return unexpected(std::move(failure));
}

// For "data:image/png;base64,aGk=" the comma is at index 21, the type is cut at the ";" to
// "image/png", and "aGk=" decodes to "hi".
std::optional<DataUrlParts> parse_data_url(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, comma);
  DataUrlParts out;
  if (head.starts_with("data:")) {
    const std::string_view rest = head.substr(5);
    // Without a ";" find gives npos and substr takes the whole rest, so "data:text/plain,..."
    // yields "text/plain".
    out.mime = std::string(rest.substr(0, rest.find(';')));
  } else {
    out.mime = "application/octet-stream";
  }
  std::optional<std::string> bytes = base64_decode(text.substr(comma + 1));
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace mosk::supabase
