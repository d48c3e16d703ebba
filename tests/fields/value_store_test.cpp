// Field values of products and alternatives: the shape per type, the
// membership rule, and how the values object is stored and logged.
#include <gtest/gtest.h>

#include "error/app_error.h"
#include "fields/value_store.h"
#include "support/fields_builders.h"
#include "support/harness.h"

namespace mosk::testing {
namespace fields_value_store_test {

// Checks field values at two levels. The table test calls validate_value directly, with a type,
// the definition's options and a value, and expects either silence or one exact message. The
// fixture tests go through the commands for a product and its alternative and look at what lands
// in the values column, the log and the timestamps. Null appears at both levels as the request to
// clear a value. Broken stored JSON is planted with the builders to see which commands refuse it.
Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

TEST(FieldValueShapes, EachTypeAcceptsItsShapeOnly) {
  // The third choice has no id, only a label that the table sends as a value, so a match by label
  // would be caught.
  const std::string choices = R"({"choices":[{"id":"a","label":"A"},{"id":"b","label":"B"},{"label":"no id"}]})";
  struct Case {
    const char* type;
    Json value;
    std::string message;  // "" when accepted
  };
  const std::string dim_needs = "dimension value needs a numeric 'value' and a non-empty string 'unit'";
  const std::string money_needs = "money value needs a numeric 'amount' and a 3-letter uppercase 'currency' code";
  const std::string url_rule = "url value must start with http:// or https:// and have a host";
  // Some rows turn on order or detail. 2026-02-30 has the right form but is no day of the
  // calendar, and a time without an offset is not RFC 3339. Select entries are judged from the
  // front: in {1, "zz"} the number is reported, in {"a", "zz", 1} the unknown id is. A repeated
  // choice id is accepted, and so is a member of a dimension beyond value and unit. Zero passes
  // where a negative amount or dimension is refused.
  const Case cases[] = {
      {"text", "", ""},
      {"long_text", "x", ""},
      {"material", 5, "material value must be a string"},
      {"text", 5, "text value must be a string"},
      {"number", -1.5, ""},
      {"number", "1", "number value must be a number"},
      {"boolean", false, ""},
      {"boolean", 0, "boolean value must be a boolean"},
      {"date", "2026-02-28", ""},
      {"date", "2026-02-28T10:00:00+01:00", ""},
      {"date", 20260228, "date value must be a string"},
      {"date", "2026-02-30", "date value must be YYYY-MM-DD or RFC 3339"},
      {"date", "2026-02-28T10:00:00", "date value must be YYYY-MM-DD or RFC 3339"},
      {"color", "#aBc", ""},
      {"color", "#A0B1C2", ""},
      {"color", 1, "color value must be a string"},
      {"color", "#abcd", "color value must be a hex color, e.g. #RRGGBB or #RGB"},
      {"color", "abcdef", "color value must be a hex color, e.g. #RRGGBB or #RGB"},
      {"color", "#abg", "color value must be a hex color, e.g. #RRGGBB or #RGB"},
      {"url", "https://x", ""},
      {"url", "http://example.com/a b", ""},
      {"url", true, "url value must be a string"},
      {"url", "HTTPS://x", url_rule},
      {"url", "https://  \t", url_rule},
      {"url", "https:///x", url_rule},
      {"url", "ftp://x", url_rule},
      {"dimension", Json{{"value", 0}, {"unit", "mm"}, {"note", "kept"}}, ""},
      {"dimension", Json::array(), "dimension value must be an object {value, unit}"},
      {"dimension", Json{{"value", 1}, {"unit", "  "}}, dim_needs},
      {"dimension", Json{{"value", "1"}, {"unit", "mm"}}, dim_needs},
      {"dimension", Json{{"value", -1}, {"unit", "mm"}}, "dimension value must not be negative"},
      {"money", Json{{"amount", 0}, {"currency", "NOK"}}, ""},
      {"money", "5 NOK", "money value must be an object {amount, currency}"},
      {"money", Json{{"amount", 1}, {"currency", "nok"}}, money_needs},
      {"money", Json{{"amount", 1}, {"currency", "NO"}}, money_needs},
      {"money", Json{{"amount", 1}, {"currency", "NOKK"}}, money_needs},
      {"money", Json{{"amount", "1"}, {"currency", "NOK"}}, money_needs},
      {"money", Json{{"amount", -0.01}, {"currency", "NOK"}}, "money amount must not be negative"},
      {"certification", Json{{"label", "EPD"}, {"doc_url", nullptr}, {"expiry", nullptr}}, ""},
      {"certification", Json{{"label", "EPD"}, {"doc_url", "https://x"}, {"expiry", "2027-01-01"}}, ""},
      {"certification", "EPD", "certification value must be an object {label, doc_url?, expiry?}"},
      {"certification", Json{{"label", " "}}, "certification value needs a non-empty string 'label'"},
      {"certification", Json{{"label", "L"}, {"doc_url", 1}}, "certification doc_url must be a string"},
      {"certification", Json{{"label", "L"}, {"doc_url", "x"}},
       "certification doc_url must start with http:// or https:// and have a host"},
      {"certification", Json{{"label", "L"}, {"expiry", false}}, "certification expiry must be a string"},
      {"certification", Json{{"label", "L"}, {"expiry", ""}}, "certification expiry must be YYYY-MM-DD or RFC 3339"},
      {"single_select", "b", ""},
      {"single_select", 1, "single_select value must be a choice id string"},
      {"single_select", "no id", "'no id' is not a choice id of this single_select field"},
      {"multi_select", Json::array(), ""},
      {"multi_select", Json{"a", "a", "b"}, ""},
      {"multi_select", "a", "multi_select value must be an array of choice ids"},
      {"multi_select", Json{1, "zz"}, "multi_select entries must be choice id strings"},
      {"multi_select", Json{"a", "zz", 1}, "'zz' is not a choice id of this multi_select field"},
      {"formula", 1, "formula fields are computed, not set"},
      {"rating", 1, "cannot validate value for unknown field type 'rating'"},
  };
  for (const auto& c : cases) {
    try {
      field_defs::value_store::validate_value(c.type, choices, c.value);
      // Reached only when nothing was thrown, so a row that expects a message fails here if its
      // value is accepted.
      EXPECT_EQ(c.message, "") << c.type << " " << c.value.dump();
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), "invalid input: " + c.message) << c.type << " " << c.value.dump();
    }
  }
  // Null means no value and passes before the type or the options matter: even a formula, an
  // unknown type and options that do not parse let it through.
  for (const char* type : {"formula", "rating", "number", "single_select"})
    EXPECT_NO_THROW(field_defs::value_store::validate_value(type, "not json", nullptr)) << type;
  // A select whose options hold no choices refuses every value.
  for (const char* options : {"{}", "not json", R"({"choices":{}})"})
    EXPECT_THROW(field_defs::value_store::validate_value("single_select", options, "a"), AppError) << options;
}

class FieldValues : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    auto b = build();
    product = b.product("Basin");
    alt = b.alternative(product, "Model A");
    width = field_def(b, {.key = "width", .type = "dimension"});
    note = field_def(b, {.key = "note"});
    // The formula field is a member too, so a refused value is refused for its type and not for a
    // missing membership.
    calc = field_def(b, {.key = "calc", .type = "formula", .options = R"({"formula":"a"})"});
    product_field(b, product, width, 1);
    product_field(b, product, note, 2);
    product_field(b, product, calc, 3);
  }
  // owner_key is sent as the argument's name and also picks the command, so it must be spelled
  // exactly: whatever is not "productId" goes to the alternatives command.
  Json set(const std::string& owner_key, const std::string& owner, const std::string& fd, const Json& value) {
    const std::string cmd = owner_key == "productId" ? "products_set_field_value" : "alternatives_set_field_value";
    return call(cmd, {{owner_key, owner}, {"fieldDefId", fd}, {"value", value}}).value;
  }
  // Gives the first cell of the first row. The queries carry no WHERE clause, which works while
  // the project holds a single product.
  std::string stored(const std::string& sql) { return build().select(sql)[0][0]; }
  std::string product, alt, width, note, calc;
};

TEST_F(FieldValues, SetWritesSortedCompactJsonAndLogs) {
  clock().set("2026-01-02T03:04:05Z");
  // The extra member and the keys inside it are given out of order, to show that sorting reaches
  // nested objects and that additional members are stored.
  Json dim = {{"value", 12.5}, {"unit", "mm"}, {"b_extra", {{"z", 1}, {"a", 2}}}};
  Json values = set("productId", product, width, dim);
  EXPECT_EQ(values.dump(), R"({"fd_test_width":{"b_extra":{"a":2,"z":1},"unit":"mm","value":12.5}})");
  EXPECT_EQ(stored("SELECT spec_json FROM products"), values.dump());
  EXPECT_EQ(stored("SELECT updated_at FROM products"), "2026-01-02T03:04:05+00:00");
  set("productId", product, note, "");
  // An empty string is a value of its own and is stored; only null clears.
  EXPECT_EQ(stored("SELECT spec_json FROM products"),
            R"({"fd_test_note":"","fd_test_width":{"b_extra":{"a":2,"z":1},"unit":"mm","value":12.5}})");
  // Old and new values are logged as JSON text, so an absent value reads null and the empty string
  // reads as two quotes.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {"2026-01-02T03:04:05+00:00", "products", product, "update", width, "null",
                             R"({"b_extra":{"a":2,"z":1},"unit":"mm","value":12.5})", "manual"},
                            {"2026-01-02T03:04:05+00:00", "products", product, "update", note, "null", R"("")",
                             "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(ok("products_get_field_values", {{"productId", product}}).dump(), stored("SELECT spec_json FROM products"));

  // Clearing removes the member; clearing nothing still writes and logs.
  clock().set("2026-01-03T00:00:00Z");
  EXPECT_EQ(set("productId", product, note, nullptr).dump(), values.dump());
  EXPECT_EQ(log_rows().back().old_value, R"("")");
  EXPECT_EQ(log_rows().back().new_value, "null");
  clock().set("2026-01-04T00:00:00Z");
  set("productId", product, note, nullptr);
  EXPECT_EQ(log_rows().back().old_value, "null");
  EXPECT_EQ(stored("SELECT updated_at FROM products"), "2026-01-04T00:00:00+00:00");
  // Formula fields take nothing but null.
  EXPECT_EQ(set("productId", product, calc, 3), invalid("formula fields are computed, not set"));
  EXPECT_TRUE(set("productId", product, calc, nullptr).is_object());
  // Five rows: two sets, two clearings of note and the null for the formula field. The refused 3
  // left none.
  EXPECT_EQ(log_rows().size(), 5u);
}

TEST_F(FieldValues, AlternativesFollowTheirProductsFields) {
  auto b = build();
  const std::string loose = field_def(b, {.key = "loose"});
  // Loose is not a field of the product. Its planted value stays when another field is written,
  // though setting it through the command is refused.
  alternative_values(b, alt, R"({"fd_test_loose":"kept"})");
  EXPECT_EQ(set("alternativeId", alt, note, "ok").dump(), R"({"fd_test_loose":"kept","fd_test_note":"ok"})");
  EXPECT_EQ(log_rows().back().table, "alternatives");
  EXPECT_EQ(set("alternativeId", alt, loose, "x"),
            invalid("field_def " + loose + " is not a member of product " + product));
  // Membership is asked for even when the value is null, so a leftover value cannot be cleared
  // this way.
  EXPECT_EQ(set("productId", product, loose, nullptr),
            invalid("field_def " + loose + " is not a member of product " + product));
  EXPECT_EQ(set("productId", product, note, 5), invalid("text value must be a string"));
  // An unknown definition id ends in the failed lookup, before the value 5 can be judged.
  EXPECT_EQ(set("productId", product, "nope", 5), app_error("Sqlite", "sqlite error: Query returned no rows"));
  EXPECT_EQ(set("productId", "nope", note, "x"), invalid("product not found: nope"));
  EXPECT_EQ(set("alternativeId", "nope", note, "x"), invalid("alternative not found: nope"));
  // Writing needs an object to change, so a stored array is refused, while the reading command
  // below returns the same array.
  alternative_values(b, alt, "[1]");
  const std::string broken = set("alternativeId", alt, note, "x")["message"];
  EXPECT_TRUE(broken.starts_with("invalid input: alternatives.field_values for " + alt + " is not valid JSON: "))
      << broken;
  // Only the first set of this test was logged; the refused ones left no row.
  EXPECT_EQ(log_rows().size(), 1u);
  // Reads return any stored JSON as it is.
  EXPECT_EQ(ok("alternatives_get_field_values", {{"alternativeId", alt}}), Json::array({1}));
  alternative_values(b, alt, "{bad");
  EXPECT_TRUE(err("alternatives_get_field_values", {{"alternativeId", alt}})["message"]
                  .get<std::string>()
                  .starts_with("invalid input: alternatives.field_values for " + alt + " is not valid JSON: "));
  b.sql("UPDATE alternatives SET deleted_at = 'x'");
  EXPECT_EQ(err("alternatives_get_field_values", {{"alternativeId", alt}}), invalid("alternative not found: " + alt));
  EXPECT_EQ(err("products_get_field_values", {{"productId", "nope"}}), invalid("product not found: nope"));
}

TEST_F(FieldValues, AllProductsLeavesOutEmptyObjects) {
  auto b = build();
  const std::string empty = b.product("Empty");
  const std::string listy = b.product("Listy");
  const std::string gone = b.product("Gone");
  product_values(b, product, R"({"fd_removed":1})");  // no longer a member: still returned
  product_values(b, listy, "[]");
  product_values(b, gone, R"({"a":1})");
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", gone);
  Json all = ok("products_get_field_values_all");
  // Empty is left out because it holds no values and gone because it is deleted. Listy stays: an
  // array, even an empty one, is not an empty object.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[product], (Json{{"fd_removed", 1}}));
  EXPECT_EQ(all[listy], Json::array());
  EXPECT_LT(all.begin().key(), (++all.begin()).key());
  // One product whose text does not parse fails the whole command, and the message names that
  // product.
  product_values(b, empty, "nope");
  EXPECT_TRUE(err("products_get_field_values_all")["message"].get<std::string>().starts_with(
      "invalid input: products.spec_json for " + empty + " is not valid JSON: "));
}

}  // namespace
}  // namespace mosk::testing
