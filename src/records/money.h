#pragma once
// Money totals of the specified products and the project's budget targets.
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

struct CurrencyTotal {
  std::string currency;
  double total = 0;
  double vat_total = 0;
  double gross_total = 0;
  double markup_total = 0;
  double contingency_total = 0;
  double contingency_vat_total = 0;
  double contingency_gross_total = 0;
  bool operator==(const CurrencyTotal&) const = default;
};
inline auto json_record(json::Tag<CurrencyTotal>) {
  using R = CurrencyTotal;
  return json::record<R>("CurrencyTotal", json::field("currency", &R::currency), json::field("total", &R::total),
                         json::field("vat_total", &R::vat_total).or_default(),
                         json::field("gross_total", &R::gross_total).or_default(),
                         json::field("markup_total", &R::markup_total).or_default(),
                         json::field("contingency_total", &R::contingency_total).or_default(),
                         json::field("contingency_vat_total", &R::contingency_vat_total).or_default(),
                         json::field("contingency_gross_total", &R::contingency_gross_total).or_default());
}

struct SpecifiedValueSummary {
  int64_t priced_count = 0;
  int64_t total_count = 0;
  std::vector<CurrencyTotal> totals;
  bool operator==(const SpecifiedValueSummary&) const = default;
};
inline auto json_record(json::Tag<SpecifiedValueSummary>) {
  using R = SpecifiedValueSummary;
  return json::record<R>("SpecifiedValueSummary", json::field("priced_count", &R::priced_count),
                         json::field("total_count", &R::total_count), json::field("totals", &R::totals));
}

struct BudgetTarget {
  std::string axis;
  std::optional<std::string> key;
  double amount = 0;
  std::string currency;
  bool operator==(const BudgetTarget&) const = default;
};
inline auto json_record(json::Tag<BudgetTarget>) {
  using R = BudgetTarget;
  return json::record<R>("BudgetTarget", json::field("axis", &R::axis), json::field("key", &R::key),
                         json::field("amount", &R::amount), json::field("currency", &R::currency));
}

// Rounds to cents, half away from zero, after clearing floating-point noise.
double round_cents(double v);

// The contingency fields of a total from its net `total` and the project's
// contingency and VAT percentages.
void apply_contingency(CurrencyTotal& t, double contingency_pct, double vat_rate_pct);

// Checks a new list of targets in order and returns it normalised (trimmed
// key, empty key as none, trimmed capitalised currency). The first failing
// check throws AppError::invalid with its message.
std::vector<BudgetTarget> check_budget_targets(const std::vector<BudgetTarget>& targets);

// The first target whose axis is "project".
std::optional<BudgetTarget> project_budget(const std::vector<BudgetTarget>& targets);

}  // namespace mosk::records
