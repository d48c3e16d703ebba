#pragma once
// The number of live products per category, for the category manager.
// Products without a category are not counted; groups come in the order the
// grouping returns them.
#include <vector>

#include "db/sqlite.h"
#include "records/products.h"

namespace mosk::products::category_counts {

std::vector<records::CategoryCount> count_by_category(db::Connection& conn);

}  // namespace mosk::products::category_counts
