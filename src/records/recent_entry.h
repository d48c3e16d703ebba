#pragma once
// The recent-projects list ("recent.json") and its entries: where a project
// file is, when it was opened, a small cover picture and the facts last
// captured from the open project. Written compact in command replies and
// pretty in the file, every key always present.
//
// Reading: an entry needs `path`, `project_name` and `opened_at`; every later
// key may be missing (none, false or an empty list), and an entry's array
// form may stop after its third value. The nested facts need all their
// values in the array form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/due_task.h"
#include "records/money_totals.h"
#include "records/permit_rollup.h"

namespace mosk::records {

namespace json = mosk::json;

struct CurrentVersionFacts {
  std::string name;
  int64_t earlier_count = 0;
  bool operator==(const CurrentVersionFacts&) const = default;
};
inline auto json_record(json::Tag<CurrentVersionFacts>) {
  using T = CurrentVersionFacts;
  return json::record<T>("CurrentVersionFacts", json::field("name", &T::name),
                         json::field("earlier_count", &T::earlier_count));
}

struct CorrespondenceFacts {
  std::optional<LatestCorrespondence> latest;
  bool operator==(const CorrespondenceFacts&) const = default;
};
inline auto json_record(json::Tag<CorrespondenceFacts>) {
  return json::record<CorrespondenceFacts>("CorrespondenceFacts",
                                           json::field("latest", &CorrespondenceFacts::latest));
}

struct RecentProjectFacts {
  int64_t product_count = 0;
  int64_t room_count = 0;
  int64_t scheme_count = 0;
  int64_t schedule_item_count = 0;
  std::optional<CurrentVersionFacts> current_version;
  std::optional<CorrespondenceFacts> correspondence;
  bool operator==(const RecentProjectFacts&) const = default;
};
inline auto json_record(json::Tag<RecentProjectFacts>) {
  using T = RecentProjectFacts;
  return json::record<T>("RecentProjectFacts", json::field("product_count", &T::product_count),
                         json::field("room_count", &T::room_count), json::field("scheme_count", &T::scheme_count),
                         json::field("schedule_item_count", &T::schedule_item_count),
                         json::field("current_version", &T::current_version),
                         json::field("correspondence", &T::correspondence));
}

struct RecentEntry {
  std::string path;  // the entry's identity, compared as exact text
  std::string project_name;
  std::string opened_at;  // RFC 3339; any text reads
  std::optional<std::string> previous_opened_at;
  std::optional<std::string> cover_thumb;  // "data:image/jpeg;base64,..."
  std::optional<std::string> captured_at;
  std::optional<int64_t> open_task_count;
  std::optional<ByggesakRollup> byggesak_rollup;
  std::optional<SpecifiedValueSummary> specified_value;
  std::optional<RecentProjectFacts> project_facts;
  std::optional<std::vector<DueOrUrgentTask>> due_or_urgent_tasks;
  bool is_example = false;
  std::optional<BudgetTarget> project_budget;
  std::vector<std::string> hidden_tools;
  bool operator==(const RecentEntry&) const = default;
};
inline auto json_record(json::Tag<RecentEntry>) {
  using T = RecentEntry;
  return json::record<T>(
      "RecentEntry", json::field("path", &T::path), json::field("project_name", &T::project_name),
      json::field("opened_at", &T::opened_at), json::field("previous_opened_at", &T::previous_opened_at).or_default(),
      json::field("cover_thumb", &T::cover_thumb).or_default(),
      json::field("captured_at", &T::captured_at).or_default(),
      json::field("open_task_count", &T::open_task_count).or_default(),
      json::field("byggesak_rollup", &T::byggesak_rollup).or_default(),
      json::field("specified_value", &T::specified_value).or_default(),
      json::field("project_facts", &T::project_facts).or_default(),
      json::field("due_or_urgent_tasks", &T::due_or_urgent_tasks).or_default(),
      json::field("is_example", &T::is_example).or_default(),
      json::field("project_budget", &T::project_budget).or_default(),
      json::field("hidden_tools", &T::hidden_tools).or_default());
}

// The whole file: the entries, most recently recorded first.
struct RecentStore {
  std::vector<RecentEntry> entries;
  bool operator==(const RecentStore&) const = default;
};
inline auto json_record(json::Tag<RecentStore>) {
  return json::record<RecentStore>("RecentStore", json::field("entries", &RecentStore::entries));
}

}  // namespace mosk::records

// Read and written once, in records/recent_entry_instances.cpp.
#define MOSK_RECENT_ENTRY_RECORDS(X) \
  X(mosk::records::CurrentVersionFacts) \
  X(mosk::records::CorrespondenceFacts) \
  X(mosk::records::RecentProjectFacts) \
  X(mosk::records::RecentEntry) \
  X(mosk::records::RecentStore)
MOSK_RECENT_ENTRY_RECORDS(MOSK_JSON_RECORD_EXTERN)
