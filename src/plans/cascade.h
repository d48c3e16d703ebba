#pragma once
// Soft deletion of the plan rows that hang on a drawing, a version or a
// product, for the deletions of those (a drawing here; versions and products
// in their own areas, inside their own write).
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"

namespace mosk::plans {

enum class PlanRows { VersionDrawings, Pins, Markup };
enum class Owner { Drawing, Version, Product };  // Product: pins only

// Every row of `rows` whose owner column is `owner_id`, already deleted ones
// included, gets deleted_at = updated_at = w.now(); then one change-log row:
// the table, row id "*", op "delete", new value the compact JSON array of the
// ids that were live, in the order the query yields them. When none was live
// nothing is written at all. Returns those ids. std::invalid_argument for an
// owner the table has no column for (markup or version drawings of a
// product).
std::vector<std::string> soft_delete_owned(dispatch::Write& w, PlanRows rows, Owner owner,
                                           std::string_view owner_id);

// Removes outright the cached page rasters of every version drawing
// (live or deleted) of the drawing or version; pages are a cache and keep no
// log. std::invalid_argument for Owner::Product.
void remove_page_rasters(db::Connection& conn, Owner owner, std::string_view owner_id);

}  // namespace mosk::plans
