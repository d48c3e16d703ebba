/*
 * Turns a feedback payload into a row for the hosted table, posts it, and reads from a failure's
 * text whether sending again could help. For an immediate send, prepare_row takes the user id from
 * the token, uploads the screenshot, then strips and stamps the object. For a later send,
 * prepare_queued_row rebuilds the stored text and uploads nothing. Both paths share the scenario
 * and anonymity rules, so a change to those helpers reaches both. The refusal tests work on plain
 * text, which post_row passes on unchanged from the insert. No state is kept between calls.
 */
#include "feedback/rows.h"

#include <bit>
#include <cstdio>

#include "auth/profile.h"
#include "dispatch/data_url.h"
#include "feedback/store.h"
#include "json/record.h"
#include "json/writer.h"
#include "supabase/client.h"
#include "util/log.h"

namespace mosk::feedback {
namespace {

constexpr std::string_view kInsertPrefix = "insert tester_feedback: ";
// Removed from immediate and queued rows alike, so a name added here vanishes from both.
constexpr std::string_view kScenarioMembers[] = {"scenario_id", "scenario_step_id", "scenario_verdict"};

std::string hex(uint64_t value, int digits) {
  // Sixteen hex digits hold any 64-bit value, and the last byte is for the terminating zero.
  // `digits` is a minimum width, not a limit, so callers mask the value first.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(value));
  return buf;
}

// Negative times become 0 before the cast, since -1 would otherwise turn into the largest 64-bit
// value.
uint64_t nanos(Timestamp t) { return t.unix_nanos < 0 ? 0 : static_cast<uint64_t>(t.unix_nanos); }

std::optional<Json> parse(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Removes `name` from the object; whether it was JSON true.
bool take_true(Json& object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end()) return false;
  // The value is read before the erase, which invalidates `found`. A member holding the string
  // "true" is removed too, but counts as false.
  const bool yes = found->is_boolean() && found->get<bool>();
  object.erase(found);
  return yes;
}

std::optional<std::string> string_member(const Json& object, std::string_view name) {
  // Answers none for a non-object, so callers can pass whatever was parsed, such as the first
  // element of a backend answer.
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The diagnostic form of a claim: its compact JSON, "null" when absent.
std::string claim_value(const Json& claims, std::string_view name) {
  auto found = claims.find(name);
  return found == claims.end() ? "null" : json::write_json(*found);
}

void log_claims(std::string_view access_token) {
  std::optional<Json> claims = auth::jwt_claims(access_token);
  if (!claims || !claims->is_object()) {
    log_feedback("could not decode JWT claims (token not a JWT?)");
    return;
  }
  auto text = [&](std::string_view name) { return string_member(*claims, name).value_or(""); };
  // `aud` may be an array and `exp` is a number in a JWT, so both are logged as JSON;
  // string_member would lose them.
  log_feedback("JWT claims: iss=" + text("iss") + " role=" + text("role") + " sub=" + text("sub") +
               " aud=" + claim_value(*claims, "aud") + " exp=" + claim_value(*claims, "exp"));
}

// Uploads the payload's screenshot; its object path, or none.
std::optional<std::string> upload_screenshot(const Json& payload, std::string_view access_token,
                                             const std::optional<std::string>& user_id, const Clock& clock) {
  std::optional<std::string> url = string_member(payload, "screenshot_dataurl");
  if (!url) return std::nullopt;
  std::optional<dispatch::data_url::Decoded> image = dispatch::data_url::read_lenient(*url);
  if (!image) return std::nullopt;
  // The first reading fills the first three groups of the name, the second reading the last two.
  const uint64_t first = nanos(clock());
  const uint64_t second = nanos(clock());
  const std::string extension = image->media_type.find("png") != std::string::npos ? "png" : "jpg";
  const std::string path = user_id.value_or("anonymous") + "/" + screenshot_name(first, second) + "." + extension;
  Expected<std::string> uploaded =
      supabase::upload_object(kBucket, path, image->media_type, image->bytes, access_token);
  // A failed upload costs only the picture: the row is still built, without
  // `screenshot_storage_path`.
  if (!uploaded) {
    log_feedback("screenshot upload failed (continuing without): " + uploaded.error());
    return std::nullopt;
  }
  log_feedback("screenshot uploaded: " + path);
  return path;
}

}  // namespace

bool sends_anonymously(std::string_view payload) {
  std::optional<Json> parsed = parse(payload);
  if (!parsed || !parsed->is_object()) return false;
  auto found = parsed->find("send_anonymously");
  return found != parsed->end() && found->is_boolean() && found->get<bool>();
}

std::string strip_screenshot(std::string_view payload) {
  std::optional<Json> parsed = parse(payload);
  if (!parsed || !parsed->is_object()) return std::string(payload);
  parsed->erase("screenshot_dataurl");
  return json::write_json(*parsed);
}

void strip_tester_fields(Json& row) {
  for (std::string_view name : {"tester_name", "project_name", "session_number"}) row.erase(name);
}

std::string generated_key(Timestamp now) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(nanos(now)));
  return buf;
}

std::string screenshot_name(uint64_t first, uint64_t second) {
  const uint64_t mixed = second ^ (std::rotl(second, 17) * 0x9e3779b97f4a7c15ULL);
  // Takes `first` from its low bits upward: 0x0123456789abcdef gives "89abcdef-4567-4123-", where
  // the 4 before 123 is fixed and the top four bits are dropped. The masks keep each group at its
  // exact width.
  return hex(first & 0xffffffffULL, 8) + "-" + hex((first >> 32) & 0xffffULL, 4) + "-4" +
         hex((first >> 48) & 0xfffULL, 3) + "-" + hex(mixed & 0xffffULL, 4) + "-" +
         hex((mixed >> 16) & 0xffffffffffffULL, 12);
}

std::string submitted_at(int64_t seconds) {
  std::string text = format_rfc3339(Timestamp{(seconds < 0 ? 0 : seconds) * 1'000'000'000});
  // Whole seconds in UTC end in "+00:00"; the table wants "Z".
  if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, "Z");
  return text;
}

Expected<PreparedRow> prepare_row(std::string_view payload, std::string_view access_token, const Clock& clock) {
  PreparedRow out;
  try {
    out.row = json::parse(payload);
  } catch (const std::exception& e) {
    return unexpected("parse payload: " + std::string(e.what()));
  }
  log_claims(access_token);
  const std::optional<std::string> user_id = auth::jwt_sub(access_token);
  // Read before the erase below removes `feedback_queue_id`. A missing or non-string id falls back
  // to a key made from the clock.
  if (std::optional<std::string> key = string_member(out.row, "feedback_queue_id"))
    out.queue_key = std::move(*key);
  else
    out.queue_key = generated_key(clock());
  // Needs `screenshot_dataurl`, so it has to run before that member is erased.
  const std::optional<std::string> screenshot = upload_screenshot(out.row, access_token, user_id, clock);
  // A payload such as [1] parses but has no members to strip or set, so it goes back as it came,
  // with its generated key and `anonymous` false.
  if (!out.row.is_object()) return out;
  for (std::string_view name : {"screenshot_dataurl", "feedback_queue_id"}) out.row.erase(name);
  for (std::string_view name : kScenarioMembers) out.row.erase(name);
  out.anonymous = take_true(out.row, "send_anonymously");
  if (out.anonymous) strip_tester_fields(out.row);
  if (screenshot) out.row["screenshot_storage_path"] = *screenshot;
  // Replaces a `tester_id` sent in the payload, so the row names the token's user, in anonymous
  // rows too.
  if (user_id) out.row["tester_id"] = *user_id;
  out.row["source"] = kSource;
  out.row["status"] = "new";
  out.row["submitted_at"] = submitted_at(unix_seconds(clock()));
  return out;
}

std::string prepare_queued_row(std::string_view payload, const std::optional<std::string>& user_id,
                               int64_t enqueued_at) {
  std::optional<Json> parsed = parse(payload);
  // Text that does not parse is passed on untouched, as there is no failure result here.
  if (!parsed) return std::string(payload);
  Json& row = *parsed;
  if (!row.is_object()) return json::write_json(row);
  for (std::string_view name : kScenarioMembers) row.erase(name);
  const bool anonymous = take_true(row, "send_anonymously");
  if (anonymous) {
    strip_tester_fields(row);
    if (user_id) row["tester_id"] = *user_id;
  } else {
    // A non-anonymous item keeps the `tester_id` it was queued with, even when another user sends
    // it: "a" stays "a" for user "b". A missing, non-string or empty one is filled with "b".
    std::optional<std::string> kept = string_member(row, "tester_id");
    if ((!kept || kept->empty()) && user_id) row["tester_id"] = *user_id;
  }
  row["source"] = kSource;
  row["submitted_at"] = submitted_at(enqueued_at);
  return json::write_json(row);
}

Expected<std::string> post_row(std::string_view access_token, std::string_view row) {
  Expected<std::string> body = supabase::insert_row(kTable, row, access_token);
  if (!body) return unexpected(body.error());
  std::optional<Json> answer = parse(*body);
  // The insert has already succeeded here, so an answer without a usable first element gives an
  // empty id, not a failure. The empty check must come before front().
  if (!answer || !answer->is_array() || answer->empty()) return std::string();
  return string_member(answer->front(), "id").value_or("");
}

bool is_permanent_client_error(std::string_view failure) {
  // The size check guarantees three characters after the prefix. Failures worded otherwise, such
  // as a lost connection, count as ones that may pass.
  if (!failure.starts_with(kInsertPrefix) || failure.size() < kInsertPrefix.size() + 3) return false;
  const std::string_view digits = failure.substr(kInsertPrefix.size(), 3);
  int status = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + (c - '0');
  }
  // 404 is built as 4, 40, 404 and is permanent. 429 means too many requests, which can succeed
  // later, and 500 is the server's own trouble.
  return status >= 400 && status <= 499 && status != 429;
}

bool is_policy_refusal(std::string_view failure) {
  // The leading space keeps 401 and 403 from matching inside a longer number such as 1401.
  for (std::string_view marker : {" 401", " 403", "42501"})
    if (failure.find(marker) != std::string_view::npos) return true;
  return false;
}

}  // namespace mosk::feedback
