#pragma once
// Measure rows: the lines a product's demand is measured in (a wall added,
// an opening deducted), and the project's small-opening threshold. The
// backend stores and lists rows; the interface totals them and writes the
// net into the product's demand through the per-field update. Nothing here
// logs or touches `meta` "updated_at".
//
// The rule the stored fields follow (product unit U, threshold T = the
// product's deduction_limit_m2, else the project's): a row's value is its
// typed value (in U), or length × height in m² converted to U, or one size
// in metres converted to U; times `count`; a deduction (sign -1) whose one
// opening's area is known and below T counts nothing; the net is additions
// minus deductions, never below 0.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "records/products.h"

namespace mosk::products::measure_rows {

using records::MeasureRow;
using records::ProductMeasureRows;

// The product's live rows by position, then created_at; empty for an
// unknown product.
std::vector<MeasureRow> list_for_product(db::Connection& conn, std::string_view product_id);
// Every live product in 'rows' mode with its live rows (also when it has none).
std::vector<ProductMeasureRows> list_all(db::Connection& conn);

// A new row (label '', count 1, no sizes) after every row of the product,
// deleted ones included. AppError Invalid "sign must be 1 or -1" (checked
// first), "product not found: ID".
std::vector<MeasureRow> create_row(db::Connection& conn, std::string_view product_id, int64_t sign,
                                   std::string_view now);
// Sets one field of a live row (label, sign, count, length_mm, height_mm,
// typed_value) with its check. AppError Invalid "measure row not found: ID"
// or the field's text. Returns the rows of the row's product.
std::vector<MeasureRow> update_row(db::Connection& conn, std::string_view id, std::string_view field,
                                   const Json& value, std::string_view now);
// Marks the row deleted at `now`, deleted before or not. AppError Invalid
// "measure row not found: ID" for no row.
std::vector<MeasureRow> delete_row(db::Connection& conn, std::string_view id, std::string_view now);

// `meta` "deduction_threshold_m2": 0.5 when absent or not a finite number >= 0.
double deduction_threshold(db::Connection& conn);
// AppError Invalid "threshold must be a number >= 0" for a negative or
// non-finite value; stored as its shortest decimal text.
double set_deduction_threshold(db::Connection& conn, double m2);

}  // namespace mosk::products::measure_rows
