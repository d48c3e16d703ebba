#pragma once
// The `alternatives` table: the fixed column list every read selects, the
// strict row reader, one live alternative, and the two lists with their
// chosen flags (the chosen alternative of a product is the one its effective
// scheme's link names). Runs on the caller's connection and lock.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "records/alternatives.h"

namespace mosk::alternatives {

using records::Alternative;

// The 28 columns, in the order alternative_from_row reads them.
inline constexpr std::string_view kAlternativeColumns =
    "id, product_id, name, manufacturer, model, unit_price, currency, qty, unit, notes, position, vote_count, "
    "created_at, updated_at, source_url, coverage_per_unit, coverage_unit, trade_price, sold_as, "
    "units_to_buy_override, width_mm, height_mm, description, vat_rate_pct_override, markup_pct_override, "
    "pattern_repeat_mm, pattern_match_type, waste_pct_override";

// vote_count must be a stored integer within 32 bits and
// units_to_buy_override a stored integer; any other storage class than the
// column's fails the read. is_chosen is false.
Alternative alternative_from_row(const db::Statement& st);

// The live alternative (is_chosen false); db::NoRowsError when there is none.
Alternative get_alternative(db::Connection& conn, std::string_view id);

// The product's live alternatives by position, then creation, with the one
// chosen in its effective scheme marked; a failing chosen lookup marks none.
std::vector<Alternative> list_for_product(db::Connection& conn, std::string_view product_id);

// Every live alternative (of deleted products too) by product, position and
// creation; the chosen ones of live products marked.
std::vector<Alternative> list_all(db::Connection& conn);
// The statement behind list_all's rows, for benchmarks.
const std::string& list_all_sql();
// list_all's row reader: a row of list_all_sql() with its chosen flag, for
// a caller that writes the rows as they come.
class AllRowReader {
 public:
  explicit AllRowReader(db::Connection& conn);
  Alternative operator()(const db::Statement& st) const;

 private:
  std::unordered_set<std::string> chosen_;
};

}  // namespace mosk::alternatives
