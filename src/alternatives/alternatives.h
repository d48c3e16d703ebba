#pragma once
// The alternatives of a product: creation, renaming, reordering, the chosen
// one per scheme and soft deletion. Each runs inside the caller's write (one
// lock, one timestamp, one transaction) and logs its change.
#include <string>
#include <string_view>
#include <vector>

#include "alternatives/store.h"
#include "dispatch/write.h"

namespace mosk::alternatives {

// A new alternative of the live product at the end of its list, in the
// project's default currency when one is set; `name` is already trimmed and
// non-empty. AppError Invalid "product not found: ID" otherwise.
Alternative create_alternative(dispatch::Write& w, std::string_view product_id, const std::string& name);

// `name` trimmed and non-empty; the same name leaves the row untouched.
// db::NoRowsError for a missing or deleted alternative.
Alternative rename_alternative(dispatch::Write& w, std::string_view id, const std::string& name);

// Positions 1, 2, 3 ... in list order; the ids must be the product's live set.
std::vector<Alternative> reorder(dispatch::Write& w, std::string_view product_id,
                                 const std::vector<std::string>& ordered_ids);

// Chooses (or clears the choice) in the product's effective scheme, else in
// the active scheme, linking the product there when needed. Returns the
// product's list.
std::vector<Alternative> set_chosen(dispatch::Write& w, std::string_view id, bool chosen);

// Soft delete; a choice naming it stays. Invalid "alternative not found: ID".
void delete_alternative(dispatch::Write& w, std::string_view id);

// Invalid "alternative not found: ID" unless the alternative is live.
void require_live(db::Connection& conn, std::string_view id);

}  // namespace mosk::alternatives
