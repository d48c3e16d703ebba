/*
 * Holds a permit case's granted date and next deadline as one JSON record, reusing the deadline
 * record of permit_rollup.h.
 */
#pragma once
// The permit state a schedule snapshot carries.
#include <optional>
#include <string>

#include "json/record.h"
#include "records/permit_rollup.h"

namespace mosk::records {

namespace json = mosk::json;

// Both members start as none, so a state nobody filled equals a default-constructed one.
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
