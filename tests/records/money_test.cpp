/*
 * Checks the money records: currency totals, value summaries and budget targets. Tables compare
 * the JSON each record writes back, or the exact refusal, through both the text reader and the
 * reader of parsed values. Further tests cover rounding to cents, the contingency sums built on
 * it, and the checks that tidy a list of budget targets before it is stored. The last test covers
 * loading stored targets and picking out the project's budget.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/money.h"

namespace mosk::records_test {
namespace records_money_test {

using namespace mosk::records;

TEST(MoneyRecords, ReadAndWriteBack) {
  // A total needs its currency and amount; the other six sums default to 0.0, in object and array
  // form alike. When several fields are missing, the first in record order is named, so a lone
  // vat_total reports `currency`. A ninth value is refused differently by the two readers: the
  // text reader stops at it, at column 22, while the value reader knows the whole length and
  // reports 9. A budget target's key may be left out of an object but must hold its place as null
  // in an array, and it is written as null rather than dropped.
  const std::vector<ReadCase> cases = {
      {via_text<CurrencyTotal>, R"({"currency":"NOK","total":1200})",
       R"({"currency":"NOK","total":1200.0,"vat_total":0.0,"gross_total":0.0,"markup_total":0.0,"contingency_total":0.0,"contingency_vat_total":0.0,"contingency_gross_total":0.0})"},
      {via_text<CurrencyTotal>, R"(["NOK",1200])",
       R"({"currency":"NOK","total":1200.0,"vat_total":0.0,"gross_total":0.0,"markup_total":0.0,"contingency_total":0.0,"contingency_vat_total":0.0,"contingency_gross_total":0.0})"},
      {via_text<CurrencyTotal>, R"(["NOK"])",
       "invalid length 1, expected struct CurrencyTotal with 8 elements at line 1 column 7"},
      {via_text<CurrencyTotal>, R"({"currency":"NOK"})", "missing field `total` at line 1 column 18"},
      {via_text<CurrencyTotal>, R"({"vat_total":1})", "missing field `currency` at line 1 column 15"},
      {via_text<CurrencyTotal>, R"(["EUR",1,2,3,4,5,6,7,8])", "trailing characters at line 1 column 22"},
      {via_value<CurrencyTotal>, R"(["EUR",1,2,3,4,5,6,7,8])",
       "invalid length 9, expected fewer elements in array"},
      {via_text<SpecifiedValueSummary>, R"({"priced_count":2.0,"total_count":3,"totals":[]})",
       "invalid type: floating point `2.0`, expected i64 at line 1 column 19"},
      {via_text<SpecifiedValueSummary>, R"({"priced_count":-2,"total_count":3,"totals":[["USD",1.5]]})",
       R"({"priced_count":-2,"total_count":3,"totals":[{"currency":"USD","total":1.5,"vat_total":0.0,"gross_total":0.0,"markup_total":0.0,"contingency_total":0.0,"contingency_vat_total":0.0,"contingency_gross_total":0.0}]})"},
      {via_text<SpecifiedValueSummary>, R"([1,2])",
       "invalid length 2, expected struct SpecifiedValueSummary with 3 elements at line 1 column 5"},
      {via_text<SpecifiedValueSummary>, R"({"totals":[]})", "missing field `priced_count` at line 1 column 13"},
      {via_text<BudgetTarget>, R"({"axis":"room","amount":5,"currency":"NOK"})",
       R"({"axis":"room","key":null,"amount":5.0,"currency":"NOK"})"},
      {via_text<BudgetTarget>, R"({"axis":"room","key":null,"amount":5,"currency":"NOK"})",
       R"({"axis":"room","key":null,"amount":5.0,"currency":"NOK"})"},
      {via_text<BudgetTarget>, R"(["room",null,5,"NOK"])",
       R"({"axis":"room","key":null,"amount":5.0,"currency":"NOK"})"},
      {via_text<BudgetTarget>, R"(["room",null,5])",
       "invalid length 3, expected struct BudgetTarget with 4 elements at line 1 column 15"},
      {via_text<BudgetTarget>, R"({"key":"x","currency":"NOK","amount":1})", "missing field `axis` at line 1 column 39"},
      {via_text<BudgetTarget>, R"({"axis":"room","currency":"NOK"})", "missing field `amount` at line 1 column 32"},
      {via_text<BudgetTarget>, R"({"axis":"room","amount":"5","currency":"NOK"})",
       "invalid type: string \"5\", expected f64 at line 1 column 27"},
      {via_text<std::vector<BudgetTarget>>, "[{}]", "missing field `axis` at line 1 column 3"},
      {via_value<std::vector<BudgetTarget>>, R"([{"axis":"project","amount":1,"currency":"EUR"},7])",
       "invalid type: integer `7`, expected struct BudgetTarget"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(MoneyRecords, PrettyInsideFiles) {
  // The members are filled by position, so their order has to match the keys in the expected text:
  // the contingency of 10, its VAT of 2.5 and their sum 12.5 come last.
  SpecifiedValueSummary s{1, 2, {CurrencyTotal{"NOK", 100, 25, 125, 0, 10, 2.5, 12.5}}};
  EXPECT_EQ(json::to_text(s, json::Layout::Pretty),
            "{\n  \"priced_count\": 1,\n  \"total_count\": 2,\n  \"totals\": [\n    {\n      \"currency\": \"NOK\",\n"
            "      \"total\": 100.0,\n      \"vat_total\": 25.0,\n      \"gross_total\": 125.0,\n"
            "      \"markup_total\": 0.0,\n      \"contingency_total\": 10.0,\n      \"contingency_vat_total\": 2.5,\n"
            "      \"contingency_gross_total\": 12.5\n    }\n  ]\n}");
}

TEST(MoneyRecords, CentsRounding) {
  struct Case {
    double in;
    double out;
  };
  // Halves go away from zero, on both sides. The outcome depends on the double, not on the decimal
  // as typed: times 100, 2.675 comes to exactly 267.5 and rounds up, while 1.005 comes to
  // 100.49999999999999 and rounds down to 1.0. As -0.0 equals 0.0 under ==, the row for -0.004
  // fixes the value but not the sign.
  const std::vector<Case> cases = {
      {0.125, 0.13}, {-0.125, -0.13}, {0.285, 0.29}, {1.005, 1.0}, {2.675, 2.68}, {0.1 + 0.2, 0.3}, {-0.004, -0.0}, {12, 12},
  };
  for (const auto& c : cases) EXPECT_EQ(round_cents(c.in), c.out) << c.in;

  CurrencyTotal t{"NOK", 1234.55};
  // A contingency of 7.5 percent with VAT at 25 percent. The contingency is rounded first and the
  // VAT is taken from the rounded 92.59, then rounded in turn.
  apply_contingency(t, 7.5, 25);
  EXPECT_EQ(t.contingency_total, 92.59);  // 92.59125
  EXPECT_EQ(t.contingency_vat_total, 23.15);  // 23.1475
  // The comparison is exact, so the expected value is written as the same sum of doubles.
  EXPECT_EQ(t.contingency_gross_total, 92.59 + 23.15);
}

TEST(MoneyRecords, BudgetTargetChecks) {
  auto target = [](std::string axis, std::optional<std::string> key, double amount, std::string currency) {
    return BudgetTarget{std::move(axis), std::move(key), amount, std::move(currency)};
  };
  struct Case {
    std::vector<BudgetTarget> targets;
    std::string message;
  };
  // Axis names are matched by exact case, and quotes and backslashes in a refused axis are escaped
  // in the message. A project target may not carry even an empty key, whereas a blank room key
  // counts as none. A currency needs three ASCII letters, so "N\xC3\x98K" fails despite its three
  // characters. Two targets clash when axis and trimmed key agree, whatever their currencies; the
  // same key under another axis is fine. An amount of -0.0 passes as non-negative.
  const std::vector<Case> cases = {
      {{target("Room", "K", 1, "NOK")},
       "budget target axis must be 'project', 'room', or 'category', got \"Room\""},
      {{target("a\"b\\", std::nullopt, 1, "NOK")},
       "budget target axis must be 'project', 'room', or 'category', got \"a\\\"b\\\\\""},
      {{target("project", "", 1, "NOK")}, "a project-scoped budget target cannot carry a room/category key"},
      {{target("room", "K", 1, "NO")}, "currency must be a 3-letter ISO code, got \"NO\""},
      {{target("room", "K", 1, "NOKK")}, "currency must be a 3-letter ISO code, got \"NOKK\""},
      {{target("room", "K", 1, "N\xC3\x98K")}, "currency must be a 3-letter ISO code, got \"N\xC3\x98K\""},
      {{target("room", "K", -1, "NOK")}, "budget target amount must be a non-negative number"},
      {{target("room", "K", std::numeric_limits<double>::infinity(), "NOK")},
       "budget target amount must be a non-negative number"},
      {{target("project", std::nullopt, 1, "NOK"), target("project", std::nullopt, 2, "EUR")},
       "duplicate budget target for axis \"project\" key None"},
      {{target("room", "Kitchen", 1, "NOK"), target("room", "Kitchen ", 2, "EUR")},
       "duplicate budget target for axis \"room\" key Some(\"Kitchen\")"},
      {{target("room", "  ", 1, "NOK"), target("room", std::nullopt, 2, "EUR")},
       "duplicate budget target for axis \"room\" key None"},
      {{target("room", "Kitchen", 1, "NOK"), target("category", "Kitchen", 2, "NOK"),
        target("project", std::nullopt, -0.0, "nok")},
       "(ok)"},
      {{}, "(ok)"},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_text([&] { check_budget_targets(c.targets); }), c.message);

  // The check returns tidied copies in the given order: keys and currencies are trimmed,
  // currencies put in capitals, and a blank key becomes null.
  auto stored = check_budget_targets({target("room", " Kitchen ", 5000, " nok "), target("room", " ", 1, "eur")});
  EXPECT_EQ(json::to_text(stored),
            R"([{"axis":"room","key":"Kitchen","amount":5000.0,"currency":"NOK"},)"
            R"({"axis":"room","key":null,"amount":1.0,"currency":"EUR"}])");
}

TEST(MoneyRecords, ProjectBudgetIsFirstProjectTarget) {
  auto list = json::read_text<std::vector<BudgetTarget>>(
      R"([{"axis":"room","key":"K","amount":1,"currency":"NOK"},)"
      R"({"axis":"project","amount":2,"currency":"NOK"},{"axis":"project","amount":3,"currency":"EUR"}])");
  // ASSERT stops the test here if nothing was found, since the next line dereferences the result.
  ASSERT_TRUE(project_budget(list));
  // The room target ahead of it is skipped, and of the two project targets the earlier one wins.
  EXPECT_EQ(project_budget(list)->amount, 2);
  EXPECT_FALSE(project_budget({}));

  // No stored text at all means no targets, the same result as an empty list.
  EXPECT_TRUE(load_budget_targets(std::nullopt).empty());
  EXPECT_EQ(load_budget_targets("[]").size(), 0u);
  try {
    load_budget_targets("[{}]");
    // Reached only if nothing was thrown; without it, a call that accepted the bad text would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "serialization error: missing field `axis` at line 1 column 3");
  }
}

}  // namespace
}  // namespace mosk::records_test
