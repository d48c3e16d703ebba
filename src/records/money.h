#pragma once
// Rounding of money to cents, and the checks a new list of budget targets passes.
#include <optional>
#include <vector>

#include "records/money_totals.h"

namespace mosk::records {

// Rounds to cents, half away from zero, after clearing floating-point noise.
double round_cents(double v);

// The contingency fields of a total from its net `total` and the project's
// contingency and VAT percentages.
void apply_contingency(CurrencyTotal& t, double contingency_pct, double vat_rate_pct);

// Checks a new list of targets in order and returns it normalised (trimmed
// key, empty key as none, trimmed capitalised currency). The first failing
// check throws AppError::invalid with its message.
std::vector<BudgetTarget> check_budget_targets(const std::vector<BudgetTarget>& targets);

// The stored `budget_targets` value: none reads as no targets; text that is
// not a list of targets throws AppError::json with the reader's message.
std::vector<BudgetTarget> load_budget_targets(const std::optional<std::string>& stored);

// The first target whose axis is "project".
std::optional<BudgetTarget> project_budget(const std::vector<BudgetTarget>& targets);

}  // namespace mosk::records
