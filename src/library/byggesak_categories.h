#pragma once
// Permit document categories: the ten standard ones every user has, and the
// names of custom ones kept in the signed-in user's library.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "state/states.h"

namespace mosk::library::byggesak_categories {

struct StandardCategory {
  std::string_view id;
  std::string_view name;
};

// In the order lists show them.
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

// The name of the user's live custom category `id`. AppError NoProjectOpen
// when no user library is open; Invalid "category not found: ID" when no
// live row has that id or the read fails.
std::string custom_category_name(app::LibraryState& state, std::string_view id);

}  // namespace mosk::library::byggesak_categories
