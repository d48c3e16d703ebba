#pragma once
// A project's specified value per currency, and its budget targets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// The totals of one currency; an array form may stop after `total`.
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
  using T = CurrencyTotal;
  return json::record<T>("CurrencyTotal", json::field("currency", &T::currency), json::field("total", &T::total),
                         json::field("vat_total", &T::vat_total).or_default(),
                         json::field("gross_total", &T::gross_total).or_default(),
                         json::field("markup_total", &T::markup_total).or_default(),
                         json::field("contingency_total", &T::contingency_total).or_default(),
                         json::field("contingency_vat_total", &T::contingency_vat_total).or_default(),
                         json::field("contingency_gross_total", &T::contingency_gross_total).or_default());
}

struct SpecifiedValueSummary {
  int64_t priced_count = 0;
  int64_t total_count = 0;
  std::vector<CurrencyTotal> totals;
  bool operator==(const SpecifiedValueSummary&) const = default;
};
inline auto json_record(json::Tag<SpecifiedValueSummary>) {
  using T = SpecifiedValueSummary;
  return json::record<T>("SpecifiedValueSummary", json::field("priced_count", &T::priced_count),
                         json::field("total_count", &T::total_count), json::field("totals", &T::totals));
}

// A budget for the project, a room (key: its name) or a category (key: its
// id). The reader checks shapes only; the values are checked where a list is
// stored.
struct BudgetTarget {
  std::string axis;
  std::optional<std::string> key;
  double amount = 0;
  std::string currency;
  bool operator==(const BudgetTarget&) const = default;
};
inline auto json_record(json::Tag<BudgetTarget>) {
  using T = BudgetTarget;
  return json::record<T>("BudgetTarget", json::field("axis", &T::axis), json::field("key", &T::key),
                         json::field("amount", &T::amount), json::field("currency", &T::currency));
}

}  // namespace mosk::records

// Read and written once, in records/money_totals_instances.cpp.
#define MOSK_MONEY_TOTALS_RECORDS(X) \
  X(mosk::records::CurrencyTotal) \
  X(mosk::records::SpecifiedValueSummary) \
  X(mosk::records::BudgetTarget)
MOSK_MONEY_TOTALS_RECORDS(MOSK_JSON_RECORD_EXTERN)
