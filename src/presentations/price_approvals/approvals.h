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
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::price_approvals {

struct PriceApproval {
  std::string id;
  std::string approved_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> note;
  std::optional<std::string> superseded_by;
  std::string created_at;
  std::string updated_at;
  std::optional<double> contingency_pct;
  std::optional<double> contingency_total;
  std::optional<double> contingency_vat_total;
  bool operator==(const PriceApproval&) const = default;
};
inline auto json_record(json::Tag<PriceApproval>) {
  using R = PriceApproval;
  return json::record<R>("PriceApproval",
      json::field("id", &R::id),
      json::field("approved_at", &R::approved_at),
      json::field("approved_by", &R::approved_by),
      json::field("note", &R::note),
      json::field("superseded_by", &R::superseded_by),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("contingency_pct", &R::contingency_pct),
      json::field("contingency_total", &R::contingency_total),
      json::field("contingency_vat_total", &R::contingency_vat_total));
}

struct PriceApprovalLine {
  std::string id;
  std::string approval_id;
  std::string product_id;
  std::string alternative_id;
  std::string currency;
  double net_amount = 0;
  double markup_pct = 0;
  double vat_rate_pct = 0;
  double vat_amount = 0;
  double gross_amount = 0;
  std::string created_at;
  bool before_exact_rounding = false;
  bool operator==(const PriceApprovalLine&) const = default;
};
inline auto json_record(json::Tag<PriceApprovalLine>) {
  using R = PriceApprovalLine;
  return json::record<R>("PriceApprovalLine",
      json::field("id", &R::id),
      json::field("approval_id", &R::approval_id),
      json::field("product_id", &R::product_id),
      json::field("alternative_id", &R::alternative_id),
      json::field("currency", &R::currency),
      json::field("net_amount", &R::net_amount),
      json::field("markup_pct", &R::markup_pct),
      json::field("vat_rate_pct", &R::vat_rate_pct),
      json::field("vat_amount", &R::vat_amount),
      json::field("gross_amount", &R::gross_amount),
      json::field("created_at", &R::created_at),
      json::field("before_exact_rounding", &R::before_exact_rounding));
}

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

// Read and written once, in presentations/price_approvals/approvals.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::price_approvals::PriceApproval)
MOSK_JSON_RECORD_EXTERN(mosk::price_approvals::PriceApprovalLine)
