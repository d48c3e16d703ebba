#pragma once
// From the feedback widget's JSON payload to a row of the hosted table
// `tester_feedback`: the members the program acts on, the screenshot's
// upload, the members it adds, and the rule that tells a permanent refusal
// from one that may pass.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "util/expected.h"
#include "util/time.h"

namespace mosk::feedback {

inline constexpr std::string_view kTable = "tester_feedback";
inline constexpr std::string_view kBucket = "feedback-screenshots";
inline constexpr std::string_view kSource = "zozorud";

// True only when the payload parses and its `send_anonymously` is JSON true.
bool sends_anonymously(std::string_view payload);
// The payload without `screenshot_dataurl`, written compactly, when it
// parses as an object; the text unchanged otherwise.
std::string strip_screenshot(std::string_view payload);
// Removes `tester_name`, `project_name` and `session_number`.
void strip_tester_fields(Json& row);

// A queue key made from the clock: nanoseconds since 1970 (0 before) in
// lower-case hexadecimal without padding.
std::string generated_key(Timestamp now);
// The screenshot's file name (without extension) from two clock readings in
// nanoseconds since 1970: the first reading's bits in the shape of a UUID,
// then the second one mixed (rotated left 17, times 0x9e3779b97f4a7c15,
// XORed with itself).
std::string screenshot_name(uint64_t first, uint64_t second);
// "2025-03-04T05:06:07Z" for whole seconds since 1970 (0 or less: 1970).
std::string submitted_at(int64_t seconds);

struct PreparedRow {
  Json row;
  std::string queue_key;
  bool anonymous = false;  // the payload asked for anonymity
};

// The row for an immediate send with `access_token`: the screenshot uploaded
// under the token's user id (a failed upload is logged and left out), the
// widget's own members removed, `tester_id`, `source`, `status` "new" and
// `submitted_at` added. Fails with "parse payload: " and the parser's text.
Expected<PreparedRow> prepare_row(std::string_view payload, std::string_view access_token, const Clock& clock);

// A queued item's text as it is sent later by the identity whose user id is
// `user_id`: `submitted_at` is when it was queued; no `status` is added.
std::string prepare_queued_row(std::string_view payload, const std::optional<std::string>& user_id,
                               int64_t enqueued_at);

// The row inserted with the token: the server's id (the first element's
// `id` when it is a string, else empty) or the insert's failure text.
Expected<std::string> post_row(std::string_view access_token, std::string_view row);

// "insert tester_feedback: " followed by a status from 400 to 499 other
// than 429.
bool is_permanent_client_error(std::string_view failure);
// The backend refused for missing rights: " 401", " 403" or "42501".
bool is_policy_refusal(std::string_view failure);

}  // namespace mosk::feedback
