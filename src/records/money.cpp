/*
 * Rounds money amounts and guards the list of budget targets. check_budget_targets validates a new
 * list and builds a separate output, so a failure part way leaves the caller's list untouched.
 * load_budget_targets parses stored text and repeats none of those checks, and project_budget
 * picks from whatever list it is handed.
 */
#include "records/money.h"

#include <cmath>
#include <utility>

#include "error/app_error.h"
#include "util/debug_text.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::records {

double round_cents(double v) { return round_money(v, 2); }

// VAT is taken from the contingency after rounding: 99.99 at 10 % gives 9.999, kept as 10.00, and
// 25 % VAT on that is 2.50, for a gross of 12.50.
void apply_contingency(CurrencyTotal& t, double contingency_pct, double vat_rate_pct) {
  t.contingency_total = round_cents(t.total * contingency_pct / 100.0);
  t.contingency_vat_total = round_cents(t.contingency_total * vat_rate_pct / 100.0);
  t.contingency_gross_total = t.contingency_total + t.contingency_vat_total;
}

namespace {

bool is_currency_code(std::string_view c) {
  if (c.size() != 3) return false;
  for (char ch : c)
    if (ch < 'A' || ch > 'Z') return false;
  return true;
}

}  // namespace

std::vector<BudgetTarget> check_budget_targets(const std::vector<BudgetTarget>& targets) {
  std::vector<BudgetTarget> out;
  out.reserve(targets.size());
  for (const BudgetTarget& t : targets) {
    if (t.axis != "project" && t.axis != "room" && t.axis != "category")
      throw AppError::invalid("budget target axis must be 'project', 'room', or 'category', got " +
                              debug_quote(t.axis));
    // Tested before trimming, so even a blank key is refused on a project target.
    if (t.axis == "project" && t.key)
      throw AppError::invalid("a project-scoped budget target cannot carry a room/category key");
    std::string currency = to_upper(trim(t.currency));
    if (!is_currency_code(currency))
      throw AppError::invalid("currency must be a 3-letter ISO code, got " + debug_quote(t.currency));
    // The finite test is needed because NaN < 0 is false.
    if (!std::isfinite(t.amount) || t.amount < 0)
      throw AppError::invalid("budget target amount must be a non-negative number");
    std::optional<std::string> key;
    if (t.key) {
      std::string_view k = trim(*t.key);
      if (!k.empty()) key = std::string(k);
    }
    // Currency is not compared, so a second target for the same room in another currency is still
    // a duplicate. Keys are compared after trimming.
    for (const BudgetTarget& earlier : out)
      if (earlier.axis == t.axis && earlier.key == key)
        throw AppError::invalid("duplicate budget target for axis " + debug_quote(t.axis) + " key " +
                                debug_option(key));
    out.push_back(BudgetTarget{t.axis, std::move(key), t.amount, std::move(currency)});
  }
  return out;
}

std::vector<BudgetTarget> load_budget_targets(const std::optional<std::string>& stored) {
  if (!stored) return {};
  try {
    return json::read_text<std::vector<BudgetTarget>>(*stored);
  } catch (const json::ReadError& e) {
    throw AppError::from(e);
  }
}

std::optional<BudgetTarget> project_budget(const std::vector<BudgetTarget>& targets) {
  for (const BudgetTarget& t : targets)
    if (t.axis == "project") return t;
  return std::nullopt;
}

}  // namespace mosk::records
