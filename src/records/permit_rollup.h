#pragma once
// Permit cases summed up for a project: the earliest dated next deadline and
// a few counts, and the newest correspondence with the municipality. The
// texts of a deadline are read and written as given.
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct ByggesakDeadline {
  std::string source;     // "nabovarsel", "application_review", "permit_lapse"
  std::string framing;    // "floor", "expectation", "obligation"
  std::optional<std::string> date;  // YYYY-MM-DD
  std::string certainty;  // "firm", "estimated", "stale", "paused"
  bool operator==(const ByggesakDeadline&) const = default;
};
inline auto json_record(json::Tag<ByggesakDeadline>) {
  using T = ByggesakDeadline;
  return json::record<T>("ByggesakDeadline", json::field("source", &T::source), json::field("framing", &T::framing),
                         json::field("date", &T::date), json::field("certainty", &T::certainty));
}

struct ByggesakRollup {
  std::optional<ByggesakDeadline> next_deadline;
  int64_t paused_count = 0;
  int64_t stale_count = 0;
  int64_t waiting_on_me_total = 0;
  int64_t waiting_on_kommune_total = 0;
  int64_t applicable_total_sum = 0;
  int64_t applicable_ready_sum = 0;
  bool operator==(const ByggesakRollup&) const = default;
};
inline auto json_record(json::Tag<ByggesakRollup>) {
  using T = ByggesakRollup;
  return json::record<T>("ByggesakRollup", json::field("next_deadline", &T::next_deadline),
                         json::field("paused_count", &T::paused_count), json::field("stale_count", &T::stale_count),
                         json::field("waiting_on_me_total", &T::waiting_on_me_total),
                         json::field("waiting_on_kommune_total", &T::waiting_on_kommune_total),
                         json::field("applicable_total_sum", &T::applicable_total_sum),
                         json::field("applicable_ready_sum", &T::applicable_ready_sum));
}

struct LatestCorrespondence {
  std::string correspondence_date;  // YYYY-MM-DD
  std::string direction;            // "in" or "out"
  bool operator==(const LatestCorrespondence&) const = default;
};
inline auto json_record(json::Tag<LatestCorrespondence>) {
  using T = LatestCorrespondence;
  return json::record<T>("LatestCorrespondence", json::field("correspondence_date", &T::correspondence_date),
                         json::field("direction", &T::direction));
}

}  // namespace mosk::records

// Read and written once, in records/permit_rollup_instances.cpp.
#define MOSK_PERMIT_ROLLUP_RECORDS(X) \
  X(mosk::records::ByggesakDeadline) \
  X(mosk::records::ByggesakRollup) \
  X(mosk::records::LatestCorrespondence)
MOSK_PERMIT_ROLLUP_RECORDS(MOSK_JSON_RECORD_EXTERN)
