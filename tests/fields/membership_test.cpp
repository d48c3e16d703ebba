// The fields a product carries: add, remove, reorder, requirements, lists.
#include <gtest/gtest.h>

#include "support/fields_builders.h"
#include "support/harness.h"

namespace mosk::testing {
namespace fields_membership_test {

// Drives the product field commands through the harness and compares their answers, the change log
// and the project's updated_at stamp. The fixture opens a seeded project with one product and
// three definitions that start off the product, so a test attaches them either through the add
// command or directly with a builder. Plain SQL plants deleted products and definitions. The clock
// is moved between steps so that an unwanted later write would show in a timestamp.
Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }
// A deleted definition and an unknown definition id both end in this error, while a missing
// product gives an Invalid one.
const Json kNoRows = app_error("Sqlite", "sqlite error: Query returned no rows");

class ProductFields : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    auto b = build();
    product = b.product("Door");
    width = field_def(b, {.key = "width", .type = "number"});
    finish = field_def(b, {.key = "finish"});
    colour = field_def(b, {.key = "colour"});
  }
  // An empty p stands for the fixture's product. The value is the field list on success and the
  // error object on failure, so one helper serves both kinds of expectation.
  Json add(const std::string& fd, const std::string& p = "") {
    return call("product_fields_add", {{"productId", p.empty() ? product : p}, {"fieldDefId", fd}}).value;
  }
  Json remove(const std::string& fd) {
    return call("product_fields_remove", {{"productId", product}, {"fieldDefId", fd}}).value;
  }
  Json reorder(const Json& ids) {
    return call("product_fields_reorder", {{"productId", product}, {"orderedFieldDefIds", ids}}).value;
  }
  Json require(const std::string& fd, const Json& priority, const Json& rule) {
    return call("product_fields_set_requirement",
                {{"productId", product}, {"fieldDefId", fd}, {"priority", priority}, {"rule", rule}})
        .value;
  }
  // "id@position" for each listed field.
  static std::vector<std::string> placed(const Json& list) {
    std::vector<std::string> out;
    // std::to_string gives six decimals, so 2.0 becomes "2.000000" and its first three characters
    // are "2.0". This works only for positions below 10.
    for (const Json& m : list)
      out.push_back(m["field_def_id"].get<std::string>() + "@" + std::to_string(m["position"].get<double>()).substr(0, 3));
    return out;
  }
  std::string product, width, finish, colour;
};

TEST_F(ProductFields, AddAppendsOnceAndLogs) {
  clock().set("2026-05-05T05:05:05Z");
  Json list = add(width);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["product_id"], product);
  EXPECT_EQ(list[0]["req_priority"], nullptr);
  EXPECT_EQ(list[0]["req_rule"], nullptr);
  EXPECT_EQ(list[0]["field_def"]["key"], "width");
  // Six members: the ids of product and definition, the position, the two requirement parts and
  // the nested definition. A new member in the answer breaks this line.
  EXPECT_EQ(list[0].size(), 6u);
  EXPECT_EQ(placed(add(finish)), (std::vector<std::string>{width + "@1.0", finish + "@2.0"}));
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {"2026-05-05T05:05:05+00:00", "product_fields", product, "insert", width, {}, {}, "manual"},
                            {"2026-05-05T05:05:05+00:00", "product_fields", product, "insert", finish, {}, {}, "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), "2026-05-05T05:05:05+00:00");

  clock().set("2026-06-06T00:00:00Z");
  EXPECT_EQ(placed(add(width)), (std::vector<std::string>{width + "@1.0", finish + "@2.0"}));
  EXPECT_EQ(log_rows().size(), 2u);
  EXPECT_EQ(meta("updated_at"), "2026-05-05T05:05:05+00:00");

  // A hidden membership of a deleted definition still counts for the place.
  auto b = build();
  b.sql("UPDATE field_defs SET deleted_at = 'x' WHERE id = ?1", finish);
  // Finish still holds place 2 although the list hides it, so colour gets 3. Counting only the
  // visible fields would give it 2.
  EXPECT_EQ(placed(add(colour)), (std::vector<std::string>{width + "@1.0", colour + "@3.0"}));

  // Finish is already a member, yet its deleted definition is an error: the definition is looked
  // up before the membership.
  EXPECT_EQ(add(finish), kNoRows);
  EXPECT_EQ(add("unknown"), kNoRows);
  EXPECT_EQ(add(width, "nope"), invalid("product not found: nope"));
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", product);
  // Width is a member too, so the product is also checked before a repeated add is let through.
  EXPECT_EQ(add(width), invalid("product not found: " + product));
  EXPECT_EQ(ok("product_fields_list", {{"productId", product}}).size(), 2u);  // the list looks at no product row
  EXPECT_EQ(ok("product_fields_list", {{"productId", "unknown"}}), Json::array());
}

TEST_F(ProductFields, RemoveDropsOnlyTheProductsValue) {
  auto b = build();
  const std::string alt = b.alternative(product, "Alt");
  product_field(b, product, width, 1);
  product_field(b, product, finish, 2);
  product_values(b, product, R"({"fd_test_width":3,"zz":1})");
  alternative_values(b, alt, R"({"fd_test_width":4})");
  clock().set("2026-07-01T00:00:00Z");
  // Places are not closed up after a removal: finish keeps 2.0.
  EXPECT_EQ(placed(remove(width)), (std::vector<std::string>{finish + "@2.0"}));
  EXPECT_EQ(b.select("SELECT spec_json, updated_at FROM products WHERE id = '" + product + "'"),
            (std::vector<std::vector<std::string>>{{R"({"zz":1})", "2026-07-01T00:00:00+00:00"}}));
  EXPECT_EQ(b.select("SELECT field_values FROM alternatives")[0][0], R"({"fd_test_width":4})");
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"2026-07-01T00:00:00+00:00", "product_fields", product, "delete",
                                              width, {}, {}, "manual"}}));

  // Without a value: logged and stamped, the product row untouched.
  clock().set("2026-07-02T00:00:00Z");
  remove(finish);
  EXPECT_EQ(b.select("SELECT updated_at FROM products")[0][0], "2026-07-01T00:00:00+00:00");
  EXPECT_EQ(meta("updated_at"), "2026-07-02T00:00:00+00:00");
  // Not a member: nothing happens.
  clock().set("2026-07-03T00:00:00Z");
  EXPECT_EQ(remove(finish), Json::array());
  EXPECT_EQ(log_rows().size(), 2u);
  EXPECT_EQ(meta("updated_at"), "2026-07-02T00:00:00+00:00");

  product_field(b, product, colour, 1);
  // An array parses as JSON but is not the object the values are kept in, and it is refused with
  // the same message as unreadable text.
  product_values(b, product, "[]");
  const std::string broken = remove(colour)["message"];
  EXPECT_TRUE(broken.starts_with("invalid input: products.spec_json for " + product + " is not valid JSON: "))
      << broken;
  EXPECT_EQ(ok("product_fields_list", {{"productId", product}}).size(), 1u);  // rolled back
}

TEST_F(ProductFields, ReorderNamesEveryMembership) {
  auto b = build();
  product_field(b, product, width, 1);
  product_field(b, product, finish, 2);
  product_field(b, product, colour, 3);
  b.sql("UPDATE field_defs SET deleted_at = 'x' WHERE id = ?1", colour);
  clock().set("2026-08-01T00:00:00Z");
  // Colour is hidden from lists but its membership counts, so a caller who sends just the visible
  // ids is refused with 3 against 2.
  EXPECT_EQ(reorder({finish, width}),
            invalid("reorder_product_fields: id set mismatch (actual: 3 ids, requested: 2 ids)"));
  EXPECT_EQ(reorder({finish, width, colour, "x"}),
            invalid("reorder_product_fields: id set mismatch (actual: 3 ids, requested: 4 ids)"));
  EXPECT_TRUE(log_rows().empty());
  // A repeated id ends at its last place.
  EXPECT_EQ(placed(reorder({width, colour, finish, width})), (std::vector<std::string>{finish + "@3.0", width + "@4.0"}));
  const Json sent = Json{width, colour, finish, width};
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{"2026-08-01T00:00:00+00:00", "product_fields", product, "reorder", {},
                                              {}, sent.dump(), "manual"}}));
  const std::string bare = b.product("Bare");
  EXPECT_EQ(ok("product_fields_reorder", {{"productId", bare}, {"orderedFieldDefIds", Json::array()}}),
            Json::array());
  EXPECT_EQ(log_rows().back().new_value, "[]");
  // An empty list matches an empty membership set, so the product itself has to be checked or this
  // call would pass.
  EXPECT_EQ(err("product_fields_reorder", {{"productId", "nope"}, {"orderedFieldDefIds", Json::array()}}),
            invalid("product not found: nope"));
}

TEST_F(ProductFields, Requirements) {
  auto b = build();
  product_field(b, product, width, 1);
  clock().set("2026-09-01T00:00:00Z");
  Json list = require(width, "must", "atLeast");
  EXPECT_EQ(list[0]["req_priority"], "must");
  EXPECT_EQ(list[0]["req_rule"], "atLeast");
  // Setting a requirement stamps the project but writes no log row.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), "2026-09-01T00:00:00+00:00");
  // A null priority clears the rule as well, even when one is sent. The reverse does not hold: the
  // next call keeps a priority without a rule.
  list = require(width, nullptr, "atLeast");
  EXPECT_EQ(list[0]["req_priority"], nullptr);
  EXPECT_EQ(list[0]["req_rule"], nullptr);
  EXPECT_EQ(require(width, "preferred", nullptr)[0]["req_priority"], "preferred");

  EXPECT_EQ(require(width, "Must", "is"), invalid("priority must be 'must', 'preferred' or null"));
  // Both parts are wrong here; the priority is judged first.
  EXPECT_EQ(require(width, "Must", "bogus"), invalid("priority must be 'must', 'preferred' or null"));
  EXPECT_EQ(require(width, "must", "atleast"), invalid("rule must be 'is', 'atLeast', 'atMost' or null"));
  EXPECT_EQ(require(finish, "must", "is"), invalid("field " + finish + " is not on product " + product));
}

TEST_F(ProductFields, ListAllHidesDeletedProductsAndDefinitions) {
  auto b = build();
  const std::string other = b.product("Other");
  const std::string gone = b.product("Gone");
  // Finish is planted before width but at the later place, so the expected order can come only
  // from the position.
  product_field(b, product, finish, 2);
  product_field(b, product, width, 1);
  product_field(b, other, colour, 1);
  product_field(b, gone, width, 1);
  product_field(b, other, width, 2);
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", gone);
  b.sql("UPDATE field_defs SET deleted_at = 'x' WHERE id = ?1", colour);
  std::vector<std::string> seen;
  for (const Json& m : ok("product_fields_list_all"))
    seen.push_back(m["product_id"].get<std::string>() + ":" + m["field_def"]["key"].get<std::string>());
  std::vector<std::string> expected = {product + ":width", product + ":finish", other + ":width"};
  // Product ids are made at run time, so the test picks the expected order from them: by product
  // id, then by position.
  if (other < product) expected = {other + ":width", product + ":width", product + ":finish"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace mosk::testing
