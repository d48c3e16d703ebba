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
#include "plans/pins/takeoff.h"
#include "records/products.h"

namespace mosk::products::matrix {

std::vector<records::MatrixRow> matrix_rows(db::Connection& conn);

// matrix_rows' row reader: a row of matrix_sql() priced, for a caller that
// writes the lines as they come. Reads the plan pins and the project row
// when made.
class RowReader {
 public:
  explicit RowReader(db::Connection& conn);
  records::MatrixRow operator()(const db::Statement& st) const;

 private:
  plans::pins::PinnedQuantities pins_;
  double markup_pct_ = 0;
  double vat_rate_pct_ = 0;
};

// The line query, for plan checks and benchmarks.
const std::string& matrix_sql();

}  // namespace mosk::products::matrix
