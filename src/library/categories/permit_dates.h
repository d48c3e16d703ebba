#pragma once
// Permit date categories: the seven built-in ones (the permit case's own
// date columns and its review track; seeded into each library with those
// ids, and known here while signed out) and the user's custom ones (random
// UUID ids, an optional note, soft-deleted). A case keeps its values per
// category in the project, so a delete is followed up on the open project.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "state/states.h"

namespace mosk::library::categories::permit_dates {

struct PermitDateCategoryRow {
  std::string id;
  std::string name;
  std::string origin;
  std::optional<std::string> note;
  int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PermitDateCategoryRow&) const = default;
};
inline auto json_record(json::Tag<PermitDateCategoryRow>) {
  using R = PermitDateCategoryRow;
  return json::record<R>("PermitDateCategoryRow",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("note", &R::note),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct BuiltinDateCategory {
  std::string_view id;
  std::string_view name;
};

// In the order lists show them; the index is the position.
inline constexpr std::array<BuiltinDateCategory, 7> kBuiltinDateCategories = {{
    {"neighbor_notice_sent_date", "Neighbor Notice Sent"},
    {"application_submitted_date", "Application Submitted"},
    {"supplement_requested_date", "Supplement Requested"},
    {"supplement_provided_date", "Supplement Provided"},
    {"extended_processing_deadline_date", "Extended Processing Deadline"},
    {"permit_granted_date", "Permit Granted"},
    {"review_track", "Review Track"},
}};

// Exact, case-sensitive match against the built-in keys.
bool is_builtin_key(std::string_view key);

// The seven built-ins as the list answers while signed out: origin
// "builtin", note null, positions 0 to 6, empty timestamps.
std::vector<PermitDateCategoryRow> builtin_rows();

// Passes when the signed-in user's library holds a live custom date category
// `id`. AppError Invalid "cannot set a custom date category value while
// signed out: ID" when no user library is open, "custom date category not
// found: ID" when there is no such row or the read fails. One hold of the
// library lock covers both checks, so the library cannot close in between.
void check_custom_category(state::LibraryState& state, std::string_view id);

// ---- the library's rows

// Every live row, built-in and custom, by position, then creation.
std::vector<PermitDateCategoryRow> list(db::Connection& conn);
// A new custom category (name trimmed and not empty, note trimmed or none)
// after every live row.
PermitDateCategoryRow create(dispatch::Write& w, const std::string& name, const std::optional<std::string>& note);
// Change the live custom category `id`; AppError Invalid "custom date
// category not found: ID" when there is none (built-in rows never match).
PermitDateCategoryRow rename(dispatch::Write& w, const std::string& id, const std::string& name);
PermitDateCategoryRow set_note(dispatch::Write& w, const std::string& id, const std::optional<std::string>& note);
void delete_custom(dispatch::Write& w, const std::string& id);

// ---- the open project (no change-log rows)

// Removes every case's value and hidden flag of category `id`; returns how
// many rows went.
int64_t delete_case_settings(dispatch::Write& w, const std::string& id);

}  // namespace mosk::library::categories::permit_dates

// Read and written once, in library/categories/permit_dates.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::categories::permit_dates::PermitDateCategoryRow)
