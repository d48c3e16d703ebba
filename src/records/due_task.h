/*
 * Describes one task picked out for attention and maps it to JSON; the json_enum overload gives
 * the reason its text form, which the record's last field uses.
 */
#pragma once
// One open task that needs attention, and why.
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

enum class DueReason { Overdue, DueSoon, HighPriorityOnly };
inline auto json_enum(json::Tag<DueReason>) {
  // These strings are the JSON form of the reasons, so changing one changes what readers of the
  // JSON must expect.
  return json::enumeration<DueReason>("DueReason", {{DueReason::Overdue, "overdue"},
                                                    {DueReason::DueSoon, "due_soon"},
                                                    {DueReason::HighPriorityOnly, "high_priority_only"}});
}

struct DueOrUrgentTask {
  std::string id;
  std::string list_id;
  std::string title;
  std::optional<std::string> due_date;  // as stored with the task
  std::optional<std::string> priority;  // "low", "medium", "high"
  DueReason reason = DueReason::Overdue;
  bool operator==(const DueOrUrgentTask&) const = default;
};
inline auto json_record(json::Tag<DueOrUrgentTask>) {
  using T = DueOrUrgentTask;
  // No field is marked with a default here, the two optional ones included.
  return json::record<T>("DueOrUrgentTask", json::field("id", &T::id), json::field("list_id", &T::list_id),
                         json::field("title", &T::title), json::field("due_date", &T::due_date),
                         json::field("priority", &T::priority), json::field("reason", &T::reason));
}

}  // namespace mosk::records

// Read and written once, in records/due_task_instances.cpp.
#define MOSK_DUE_TASK_RECORDS(X) \
  X(mosk::records::DueOrUrgentTask)
// The list names its record with the full namespace because it is expanded out here, outside
// mosk::records.
MOSK_DUE_TASK_RECORDS(MOSK_JSON_RECORD_EXTERN)
