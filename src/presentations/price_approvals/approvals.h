#pragma once
// Price approvals: immutable snapshots of the project's priced products
// (one line per product with a chosen, priced alternative) with the
// project's contingency, each superseding the current one; and the one-time
// rounding notice of files made before exact rounding. No change-log rows,
// no meta stamp, no events.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "records/products.h"
#include "records/rows.h"

namespace mosk::price_approvals {

using records::PriceApproval;
using records::PriceApprovalLine;
using records::ProductSummary;

// One summary per live product, in the order the approval's lines take.
std::vector<ProductSummary> product_summaries(db::Connection& conn);

// Stores a new current approval from `summaries` at `now` on the caller's
// transaction and supersedes the previous current one. The contingency is
// taken on the lines in the project's currency. A failed lookup of the
// previous approval fails the whole (it would leave two current ones).
PriceApproval create_approval(db::Connection& conn, const std::vector<ProductSummary>& summaries,
                              const std::optional<std::string>& approved_by, const std::optional<std::string>& note,
                              std::string_view now);

// The current approval with its lines in stored order, each marked when it
// was taken before exact rounding; none when there is no current approval.
// Database failures are errors, never "none".
std::optional<std::pair<PriceApproval, std::vector<PriceApprovalLine>>> current_approval(db::Connection& conn);
// Every approval, newest approved_at first.
std::vector<PriceApproval> approval_history(db::Connection& conn);

// True once per file: when meta lacks "exact_rounding_since", some scheme
// has a chosen alternative and the file is not the example project. The key
// is written (at `now`) whenever it was missing.
bool take_rounding_notice(db::Connection& conn, std::string_view now);

}  // namespace mosk::price_approvals
