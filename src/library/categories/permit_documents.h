#pragma once
// Permit document categories: the ten standard ones every user has (seeded
// into each library with fixed ids, and known here while signed out) and the
// user's custom ones (random UUID ids, soft-deleted). A checklist slot of a
// permit case keeps a category's id and a copy of its name, so a rename or a
// delete is followed up on the open project's slots.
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

namespace mosk::library::categories::permit_documents {

struct PermitCategoryRow {
  std::string id;
  std::string name;
  std::string origin;
  int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PermitCategoryRow&) const = default;
};
inline auto json_record(json::Tag<PermitCategoryRow>) {
  using R = PermitCategoryRow;
  return json::record<R>("PermitCategoryRow",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("origin", &R::origin),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct StandardCategory {
  std::string_view id;
  std::string_view name;
};

// In the order lists show them; the index is the position.
inline constexpr std::array<StandardCategory, 10> kStandardCategories = {{
    {"structural", "Structural"},
    {"fire_safety", "Fire Safety"},
    {"accessibility", "Accessibility"},
    {"facade", "Facade"},
    {"site_plan", "Site Plan"},
    {"drainage_water", "Drainage & Water"},
    {"energy", "Energy"},
    {"floor_plan", "Floor Plan"},
    {"neighbor", "Neighbor"},
    {"other", "Other"},
}};

// The display name of the standard category with exactly this key
// (case-sensitive, untrimmed), or none.
std::optional<std::string_view> builtin_by_key(std::string_view key);

// The ten standard categories as the list answers while signed out:
// origin "standard", positions 0 to 9, empty timestamps.
std::vector<PermitCategoryRow> standard_rows();

// The name of the user's live category `id` (standard or custom). AppError
// NoProjectOpen when no user library is open; Invalid "category not found:
// ID" when no live row has that id or the read fails.
std::string custom_category_name(state::LibraryState& state, std::string_view id);

// ---- the library's rows

// Every live row, standard and custom, by position, then creation.
std::vector<PermitCategoryRow> list(db::Connection& conn);
// A new custom category named `name` (trimmed, not empty) after every live row.
PermitCategoryRow create(dispatch::Write& w, const std::string& name);
// Renames the live custom category `id`; AppError Invalid "custom category
// not found: ID" when there is none (standard rows never match).
PermitCategoryRow rename(dispatch::Write& w, const std::string& id, const std::string& name);
// Soft-deletes the live custom category `id`; the same not-found error.
void delete_custom(dispatch::Write& w, const std::string& id);

// ---- the open project's slots (no change-log rows)

// The live slots of category `id` take its new name.
void rename_in_slots(dispatch::Write& w, const std::string& id, const std::string& name);
// The live slots of category `id` lose their category.
void clear_from_slots(dispatch::Write& w, const std::string& id);

}  // namespace mosk::library::categories::permit_documents

// Read and written once, in library/categories/permit_documents.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::categories::permit_documents::PermitCategoryRow)
