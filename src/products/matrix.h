#pragma once
// The scheme-by-product matrix: one line per live scheme and each live
// product it links, with the alternative chosen there and what that choice
// costs: units to buy and the line total (markup in, VAT out) from the
// quantity routines, with the plan pins of the active version standing in
// for a missing count demand, and the live project row's VAT and markup
// unless the alternative overrides them (0 is an override).
//
// Order: the scheme's room (none first, then byte order), position and
// creation, then the link's position and the product's creation.
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/products.h"

namespace mosk::products::matrix {

std::vector<records::MatrixRow> matrix_rows(db::Connection& conn);

// The line query, for plan checks and benchmarks.
const std::string& matrix_sql();

}  // namespace mosk::products::matrix
