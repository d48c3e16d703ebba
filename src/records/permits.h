#pragma once
// Permit-case rollup of a project, a case's next deadline and the newest
// correspondence with the municipality.
#include <optional>
#include <string>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

struct ByggesakDeadline {
  std::string source;
  std::string framing;
  std::optional<std::string> date;
  std::string certainty;
  bool operator==(const ByggesakDeadline&) const = default;
};
inline auto json_record(json::Tag<ByggesakDeadline>) {
  using R = ByggesakDeadline;
  return json::record<R>("ByggesakDeadline", json::field("source", &R::source), json::field("framing", &R::framing),
                         json::field("date", &R::date), json::field("certainty", &R::certainty));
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
  using R = ByggesakRollup;
  return json::record<R>("ByggesakRollup", json::field("next_deadline", &R::next_deadline),
                         json::field("paused_count", &R::paused_count), json::field("stale_count", &R::stale_count),
                         json::field("waiting_on_me_total", &R::waiting_on_me_total),
                         json::field("waiting_on_kommune_total", &R::waiting_on_kommune_total),
                         json::field("applicable_total_sum", &R::applicable_total_sum),
                         json::field("applicable_ready_sum", &R::applicable_ready_sum));
}

struct LatestCorrespondence {
  std::string correspondence_date;
  std::string direction;
  bool operator==(const LatestCorrespondence&) const = default;
};
inline auto json_record(json::Tag<LatestCorrespondence>) {
  using R = LatestCorrespondence;
  return json::record<R>("LatestCorrespondence", json::field("correspondence_date", &R::correspondence_date),
                         json::field("direction", &R::direction));
}

// The permit state a schedule snapshot carries.
struct PermitCaseState {
  std::optional<std::string> granted_date;
  std::optional<ByggesakDeadline> next_deadline;
  bool operator==(const PermitCaseState&) const = default;
};
inline auto json_record(json::Tag<PermitCaseState>) {
  using R = PermitCaseState;
  return json::record<R>("PermitCaseState", json::field("granted_date", &R::granted_date),
                         json::field("next_deadline", &R::next_deadline));
}

}  // namespace mosk::records
