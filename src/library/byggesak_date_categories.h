#pragma once
// Permit date categories: the seven built-in keys (the case's own date
// columns and its review track) and the user's custom ones in the library.
#include <array>
#include <string_view>

#include "state/states.h"

namespace mosk::library::byggesak_date_categories {

inline constexpr std::array<std::string_view, 7> kBuiltinKeys = {
    "neighbor_notice_sent_date", "application_submitted_date", "supplement_requested_date",
    "supplement_provided_date",  "extended_processing_deadline_date", "permit_granted_date",
    "review_track"};

// Exact, case-sensitive match against the built-in keys.
bool is_builtin_key(std::string_view key);

// Passes when the signed-in user's library holds a live custom date category
// `id`. AppError Invalid "cannot set a custom date category value while
// signed out: ID" when no user library is open, "custom date category not
// found: ID" when there is no such row or the read fails. One hold of the
// library lock covers both checks, so the library cannot close in between.
void check_custom_category(app::LibraryState& state, std::string_view id);

}  // namespace mosk::library::byggesak_date_categories
