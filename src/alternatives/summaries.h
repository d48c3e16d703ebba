#pragma once
// What the product list shows per product: the number of alternatives, the
// chosen one in the effective scheme with its priced line, the cover picture
// and its gallery; the cover picture of each alternative of one product; and
// the project's specified value per currency. Read-only; each runs on the
// caller's connection inside its lock. Any failing query throws (no partial
// result).
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/alternatives.h"
#include "records/money_totals.h"
#include "records/products.h"

namespace mosk::alternatives::summaries {

// One summary per live product, in no particular order. The line of a product
// without a chosen alternative still carries its demand-driven units and
// waste; the price fields need a chosen alternative with a unit price.
std::vector<records::ProductSummary> product_summaries(db::Connection& conn);
// The same summaries, in the same order, each handed to `visit` (valid
// during the call only); a failure throws before any is handed over.
void for_each_product_summary(db::Connection& conn, const std::function<void(const records::ProductSummary&)>& visit);

// The visible products' priced chosen lines summed per currency (in order of
// first use), with the project's contingency on top. Always a summary: zero
// counts and no totals when nothing is priced.
records::SpecifiedValueSummary specified_value(db::Connection& conn);
// The same, handing each visible product's row to `each_visible` in the same
// pass (in no particular order): the row of products::for_each_live_product
// with the caller's `columns` from index kFirstCallerColumn on.
inline constexpr int kFirstCallerColumn = 7;
records::SpecifiedValueSummary specified_value(db::Connection& conn, std::string_view columns,
                                               const std::function<void(const db::Statement&)>& each_visible);
// The same, but nothing when no visible product is priced.
std::optional<records::SpecifiedValueSummary> specified_value_summary(db::Connection& conn);

// Each live alternative of the product that has a picture, with its first
// one (lowest position, the latest download first among equals).
std::vector<records::AlternativeCover> covers_for_product(db::Connection& conn, std::string_view product_id);

}  // namespace mosk::alternatives::summaries
