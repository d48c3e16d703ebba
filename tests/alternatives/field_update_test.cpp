// One field of an alternative at a time: the 21 fields with their value
// rules and refusals, the change-log row, and the web-address rule.
#include <gtest/gtest.h>

#include "alternatives/alternatives_fixture.h"
#include "alternatives/field_update.h"

namespace mosk::testing {
namespace {

// Each test starts with one product and one alternative. Accepted updates answer with the
// alternative's row and refused ones with an error that has a "tag".
class AltFieldUpdate : public AlternativesTest {
 protected:
  void SetUp() override {
    // Has to run first: it opens the project and sets `scheme`, which the product below needs.
    AlternativesTest::SetUp();
    product = build().product("Tap", std::nullopt, scheme);
    alt = build().alternative(product, "Chrome");
  }
  Json update(const std::string& field, const Json& value) {
    // Uses `call` instead of `ok` or `err`, so one helper returns the value of both outcomes and
    // the test decides which it expects.
    return call("alternatives_update_field", {{"id", alt}, {"field", field}, {"value", value}}).value;
  }
  std::string product, alt;
};

TEST_F(AltFieldUpdate, AcceptedValuesAreNormalisedAndStored) {
  const struct {
    const char* field;
    Json value;
    Json stored;
  } cases[] = {
      {"manufacturer", "  Acme  ", "Acme"},
      {"manufacturer", " \t ", nullptr},
      {"model", nullptr, nullptr},
      {"notes", "n", "n"},
      {"description", "d", "d"},
      {"unit", " m2 ", "m2"},
      {"sold_as", "box", "box"},
      {"coverage_unit", "m2", "m2"},
      {"pattern_match_type", " drop ", "drop"},
      {"pattern_match_type", "", nullptr},
      {"source_url", "shop.example.com/tap", "https://shop.example.com/tap"},
      {"source_url", "HTTP://Shop.example.com", "HTTP://Shop.example.com"},
      {"currency", " usd ", "USD"},
      {"qty", 0, 0.0},
      {"unit_price", 0, 0.0},
      {"unit_price", nullptr, nullptr},
      {"trade_price", 12.5, 12.5},
      {"markup_pct_override", 250, 250.0},
      {"vat_rate_pct_override", 0, 0.0},
      {"vat_rate_pct_override", 100, 100.0},
      {"waste_pct_override", 100, 100.0},
      {"coverage_per_unit", nullptr, nullptr},
      {"coverage_per_unit", 1.5, 1.5},
      {"width_mm", 600, 600.0},
      {"height_mm", 2, 2.0},
      {"pattern_repeat_mm", 64, 64.0},
      {"units_to_buy_override", 3, 3},
      {"units_to_buy_override", -2, -2},
      {"units_to_buy_override", nullptr, nullptr},
  };
  // The cases run in order on the same alternative, so each one meets the values left by those
  // before it.
  for (const auto& c : cases) {
    EXPECT_EQ(update(c.field, c.value)[c.field], c.stored) << c.field << " " << c.value;
    // The log takes the value as sent, not as stored: " usd " is logged with its blanks while the
    // row holds USD.
    EXPECT_EQ(log_rows().back().new_value, c.value.dump()) << c.field;
  }
  // One log row per case, which also shows that the builders in SetUp write none.
  EXPECT_EQ(log_rows().size(), std::size(cases));
}

TEST_F(AltFieldUpdate, RefusedValuesWriteNothing) {
  // Field names and pattern types are matched with their case, so "Unit_price" and "Drop" are
  // refused. The units override goes by JSON type: 3 is accepted above, while 3.0 is refused here.
  // Messages quote the input untrimmed, as in ' eu'.
  const struct {
    const char* field;
    Json value;
    const char* message;
  } cases[] = {
      {"name", "X", "field 'name' is not updatable on alternatives"},
      {"is_chosen", true, "field 'is_chosen' is not updatable on alternatives"},
      {"spec_json", "{}", "field 'spec_json' is not updatable on alternatives"},
      {"Unit_price", 1, "field 'Unit_price' is not updatable on alternatives"},
      {"manufacturer", 3, "expected string or null"},
      {"pattern_match_type", "Drop", "pattern_match_type must be 'straight', 'drop', or null"},
      {"source_url", "a b.com", "not a web address: a b.com"},
      {"source_url", "ftp://x.com", "not a web address: ftp://x.com"},
      {"source_url", "https://", "not a web address: https://"},
      {"source_url", "mailto:me@x.com", "not a web address: mailto:me@x.com"},
      {"currency", " eu", "currency must be a 3-letter ISO code (got ' eu')"},
      {"currency", "EU1", "currency must be a 3-letter ISO code (got 'EU1')"},
      {"currency", nullptr, "currency must be a string"},
      {"qty", -1, "qty cannot be negative"},
      {"qty", nullptr, "expected number"},
      {"unit_price", -0.01, "unit_price must be a finite number >= 0"},
      {"unit_price", "12", "expected number or null"},
      {"trade_price", -1, "trade_price must be a finite number >= 0"},
      {"markup_pct_override", -1, "markup_pct_override must be a finite number >= 0, or null"},
      {"vat_rate_pct_override", 100.5, "vat_rate_pct_override must be a finite number between 0 and 100, or null"},
      {"waste_pct_override", 101, "waste_pct_override must be a number from 0 to 100, or null"},
      {"coverage_per_unit", 0, "coverage_per_unit must be a finite number > 0, or null"},
      {"width_mm", -1, "width_mm must be a finite number > 0, or null"},
      {"units_to_buy_override", 3.0, "units_to_buy_override must be an integer or null"},
      {"units_to_buy_override", 2.5, "units_to_buy_override must be an integer or null"},
      {"units_to_buy_override", "3", "units_to_buy_override must be an integer or null"},
  };
  // The whole table is compared before and after, so a change to a column other than the one named
  // would show as well.
  const auto before = build().select("SELECT * FROM alternatives");
  for (const auto& c : cases) EXPECT_EQ(update(c.field, c.value), invalid_input(c.message)) << c.field;
  EXPECT_EQ(build().select("SELECT * FROM alternatives"), before);
  EXPECT_TRUE(log_rows().empty());

  build().sql("UPDATE alternatives SET deleted_at = 't' WHERE id = ?1", alt);
  // The value is wrong too, but the missing alternative is what gets reported, so the row is
  // looked up before the value is judged.
  EXPECT_EQ(update("qty", -1), invalid_input("alternative not found: " + alt));
}

// The field is checked inside the project lock: with no project open even an
// unlisted field reports that.
TEST_F(AltFieldUpdate, NoProjectOpenComesBeforeTheFieldCheck) {
  ok("file_close");
  // "name" is not an updatable field and "a" is no number for "qty", yet both calls must report
  // the closed project.
  for (const char* field : {"name", "qty"})
    EXPECT_EQ(err("alternatives_update_field", {{"id", alt}, {"field", field}, {"value", "a"}})["tag"],
              "NoProjectOpen")
        << field;
}

// A price whose cents, or whose product with the quantity, is not a finite
// number gave null totals that reached the recent list and emptied it.
TEST_F(AltFieldUpdate, AmountsWhoseTotalsWouldOverflowAreRefused) {
  // The largest double is about 1.8e308. In cents 1e307 becomes 1e309, which is too large, while
  // the 1e300 accepted below becomes 1e302.
  EXPECT_EQ(update("unit_price", 1e307), invalid_input("unit_price must be a finite number >= 0"));
  EXPECT_EQ(update("trade_price", 1e307), invalid_input("trade_price must be a finite number >= 0"));
  ASSERT_FALSE(update("unit_price", 1e300).contains("tag"));
  const auto before = build().select("SELECT * FROM alternatives");
  // Judged together with the stored price: 1e300 times 1e10 would be 1e310.
  EXPECT_EQ(update("qty", 1e10), invalid_input("qty must be a finite number >= 0"));
  // 2 to the power of 40 is about 1.1e12, which times 1e300 is again beyond the range of a double.
  EXPECT_EQ(update("units_to_buy_override", int64_t{1} << 40),
            invalid_input("units_to_buy_override is too large for the price"));
  EXPECT_EQ(update("markup_pct_override", 1e10),
            invalid_input("markup_pct_override must be a finite number >= 0, or null"));
  EXPECT_EQ(build().select("SELECT * FROM alternatives"), before);
  // Without the price, the same quantity is fine.
  ASSERT_FALSE(update("unit_price", nullptr).contains("tag"));
  // Accepted only because the price was cleared first; the same quantity was refused above.
  EXPECT_FALSE(update("qty", 1e10).contains("tag"));
}

TEST_F(AltFieldUpdate, ChangeLogKeepsTheOldValueTypedAndTheSentValueRaw) {
  clock().set("2025-06-07T08:09:10Z");
  update("qty", 12);
  update("qty", 12.50);
  update("currency", " nok ");
  update("units_to_buy_override", 4);
  update("units_to_buy_override", nullptr);
  const auto rows = log_rows();
  ASSERT_EQ(rows.size(), 5u);
  // The old value is written from the real column, so it shows 1.0 and then 12.0, while the new
  // value is the JSON number as sent: 12, and 12.5 for 12.50.
  EXPECT_EQ(rows[0].old_value, "1.0");
  EXPECT_EQ(rows[0].new_value, "12");
  EXPECT_EQ(rows[1].old_value, "12.0");
  EXPECT_EQ(rows[1].new_value, "12.5");
  EXPECT_EQ(rows[2].old_value, "\"EUR\"");
  EXPECT_EQ(rows[2].new_value, "\" nok \"");
  // The units override is an integer column, so its old value has no decimal part.
  EXPECT_EQ(rows[4].old_value, "4");
  EXPECT_EQ(rows[0].ts, "2025-06-07T08:09:10+00:00");
  EXPECT_EQ(meta("updated_at"), "2025-06-07T08:09:10+00:00");
  EXPECT_EQ(update("unit_price", 9)["updated_at"], "2025-06-07T08:09:10+00:00");
}

// Calls the rule directly, where a refusal is a thrown AppError; through the command the same
// refusal arrives as an invalid-input answer.
TEST(WebAddress, Normalisation) {
  using alternatives::field_update::normalize_web_address;
  EXPECT_EQ(normalize_web_address("example.com/a"), "https://example.com/a");
  EXPECT_EQ(normalize_web_address("localhost"), "https://localhost");
  EXPECT_EQ(normalize_web_address("shop.example.com:8080/x"), "https://shop.example.com:8080/x");
  EXPECT_EQ(normalize_web_address("HTTPS://A.com"), "HTTPS://A.com");
  // A port is accepted above after a dotted host, but "host:8080" is refused. The others have no
  // host, a no-break space inside, or a scheme that is not a web one.
  for (const char* bad : {"host:8080", "https:///x", "a\u00a0b.com", "ftp.example.com://x", "http://"})
    EXPECT_THROW(normalize_web_address(bad), AppError) << bad;
}

}  // namespace
}  // namespace mosk::testing
