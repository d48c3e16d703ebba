// Measure rows and the project's small-opening threshold; the totalling rule
// the interface applies, run on the rows the commands return.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "products/product_fixture.h"
#include "products/quantities.h"

namespace mosk::testing {
namespace {

// Checks the rows from which a product's quantity is measured, and the project's limit below which
// small openings are not deducted. The commands only store and return rows; the adding up is done
// by the interface, so net_of repeats its rule here and the last test runs it on stored rows.
// Creating, changing and deleting each answer with the product's current list of rows, which lets
// a test read the result from the reply. Every test starts with one product and no rows.
class MeasureRows : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    product = create_id("Wall paint");
  }
  // A sign of 1 adds to the quantity and -1 deducts from it. The reply lists all the product's
  // rows, with the new one last.
  Json add(int sign) { return ok("measure_rows_create", {{"productId", product}, {"sign", sign}}); }
  Json set(const std::string& id, const std::string& field, const Json& value) {
    return ok("measure_rows_update", {{"id", id}, {"field", field}, {"value", value}});
  }
  Json refused(const std::string& id, const std::string& field, const Json& value) {
    return err("measure_rows_update", {{"id", id}, {"field", field}, {"value", value}});
  }
  std::string product;
};

// Goes through text to drop the noise of binary fractions: 0.1 + 0.2 comes back as exactly 0.3.
double twelve_digits(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return std::strtod(buf, nullptr);
}

// An empty net means that no row contributed, which is not the same as a net of 0.
struct Net {
  std::optional<double> net;
  int ignored = 0, errors = 0;
};

// The interface's totalling of a product's rows in unit `unit` with the
// threshold `t` (m²): what the stored fields mean.
Net net_of(const Json& rows, const std::string& unit, double t) {
  using quantities::UnitGroup;
  Net out;
  const auto group = quantities::unit_dimension(unit);
  double sum = 0;
  bool any = false;
  for (const Json& r : rows) {
    const auto num = [&](const char* k) { return r[k].is_null() ? std::optional<double>() : r[k].get<double>(); };
    std::optional<double> value, area;
    // A typed value wins over the sizes and is already in the wanted unit. Its area is worked out
    // only for area units, so a typed length is never dropped as a small opening.
    if (auto typed = num("typed_value")) {
      value = typed;
      if (group == UnitGroup::Area) area = quantities::convert_unit(*typed, unit, "m2");
    } else if (!num("length_mm") && !num("height_mm")) {
      continue;
    } else if (!group || group == UnitGroup::Count) {
      // A size cannot be turned into a count or an unknown unit. The row is counted as an error
      // and the others still add up, while a row with no sizes at all is passed over silently.
      ++out.errors;
      continue;
    } else if (num("length_mm") && num("height_mm")) {
      if (group != UnitGroup::Area) {
        ++out.errors;
        continue;
      }
      // Each side goes from millimetres to metres before multiplying, so 5200 by 2600 gives 5.2 ×
      // 2.6 = 13.52 m².
      area = *num("length_mm") / 1000 * (*num("height_mm") / 1000);
      value = quantities::convert_unit(*area, "m2", unit);
    } else {
      if (group != UnitGroup::Linear) {
        ++out.errors;
        continue;
      }
      value = quantities::convert_unit(num("length_mm").value_or(num("height_mm").value_or(0)) / 1000, "m", unit);
    }
    const double contribution = twelve_digits(*value * r["count"].get<double>());
    // The limit is held against one opening, before the count: ten vents of 0.09 m² are all
    // ignored at 0.5 although they total 0.9. An opening exactly at the limit is deducted, and a
    // limit of 0 ignores nothing.
    if (r["sign"] == -1 && area && t > 0 && *area < t) {
      ++out.ignored;
      continue;
    }
    sum += r["sign"] == -1 ? -contribution : contribution;
    any = true;
  }
  // Deductions larger than the additions give 0, not a negative quantity.
  if (any) out.net = std::max(0.0, twelve_digits(sum));
  return out;
}

TEST_F(MeasureRows, RowsAreCreatedAfterEveryEarlierRow) {
  // Both the sign and the product are wrong, and the answer names the sign, so that is checked
  // first.
  EXPECT_EQ(err("measure_rows_create", {{"productId", "nope"}, {"sign", 2}}), invalid("sign must be 1 or -1"));
  EXPECT_EQ(err("measure_rows_create", {{"productId", product}, {"sign", 0}}), invalid("sign must be 1 or -1"));
  EXPECT_EQ(err("measure_rows_create", {{"productId", "nope"}, {"sign", 1}}), invalid("product not found: nope"));

  clock().set("2025-02-03T04:05:06Z");
  const auto before = last_log_id();
  const std::string stamp = *meta("updated_at");
  Json rows = add(-1);
  ASSERT_EQ(rows.size(), 1u);
  const std::string first = rows[0]["id"];
  EXPECT_EQ(rows[0], (Json{{"id", first}, {"product_id", product}, {"position", 0.0}, {"label", ""}, {"sign", -1},
                           {"length_mm", nullptr}, {"height_mm", nullptr}, {"typed_value", nullptr}, {"count", 1.0}}));
  // Rows are not logged and leave the project's stamp alone.
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);

  EXPECT_EQ(ok("measure_rows_delete", {{"id", first}}), Json::array());
  rows = add(1);
  // The deleted row still holds position 0, so the new one gets 1 although it is alone in the
  // list.
  EXPECT_EQ(rows[0]["position"], 1.0);
  EXPECT_EQ(ok("measure_rows_list", {{"productId", product}}), rows);
  EXPECT_EQ(ok("measure_rows_list", {{"productId", "nope"}}), Json::array());
}

TEST_F(MeasureRows, FieldsAreCheckedOneByOne) {
  const std::string id = add(1)[0]["id"];
  EXPECT_EQ(set(id, "label", "  North wall ")[0]["label"], "North wall");
  EXPECT_EQ(set(id, "sign", -1)[0]["sign"], -1);
  EXPECT_EQ(set(id, "count", 0.5)[0]["count"], 0.5);
  EXPECT_EQ(set(id, "height_mm", 0)[0]["height_mm"], 0.0);
  EXPECT_EQ(set(id, "height_mm", nullptr)[0]["height_mm"], nullptr);
  EXPECT_EQ(set(id, "typed_value", 4.25)[0]["typed_value"], 4.25);

  // The sign must be a JSON integer, so even 1.0 is refused. A count of 0 is refused too, while
  // the sizes accept 0 and use null for not given.
  const std::vector<std::tuple<std::string, Json, std::string>> refusals = {
      {"label", nullptr, "label must be a string"},
      {"label", 3, "label must be a string"},
      {"sign", 0, "sign must be 1 or -1"},
      {"sign", 1.0, "sign must be 1 or -1"},
      {"sign", "1", "sign must be 1 or -1"},
      {"count", 0, "count must be a number > 0"},
      {"count", -1, "count must be a number > 0"},
      {"count", "2", "count must be a number > 0"},
      {"height_mm", -3, "height_mm must be a number >= 0 or null"},
      {"length_mm", "5", "length_mm must be a number >= 0 or null"},
      {"typed_value", -0.5, "typed_value must be a number >= 0 or null"},
      {"position", 3, "field 'position' is not updatable on measure rows"},
  };
  const Json rows = ok("measure_rows_list", {{"productId", product}});
  for (const auto& [field, value, message] : refusals) EXPECT_EQ(refused(id, field, value), invalid(message)) << field;
  EXPECT_EQ(ok("measure_rows_list", {{"productId", product}}), rows);

  // A deleted row cannot be changed, but can be deleted again.
  ok("measure_rows_delete", {{"id", id}});
  EXPECT_EQ(refused(id, "label", "x"), invalid("measure row not found: " + id));
  clock().set("2025-05-05T05:05:05Z");
  EXPECT_EQ(ok("measure_rows_delete", {{"id", id}}), Json::array());
  // The second deletion writes its own time over that of the first.
  EXPECT_EQ(one("SELECT deleted_at FROM measure_rows WHERE id = '" + id + "'"), "2025-05-05T05:05:05+00:00");
  EXPECT_EQ(err("measure_rows_delete", {{"id", "nope"}}), invalid("measure row not found: nope"));
}

TEST_F(MeasureRows, AllListsLiveProductsInRowsMode) {
  ok("products_update_field", {{"id", product}, {"field", "quantity_mode"}, {"value", "rows"}});
  ok("products_update_field", {{"id", product}, {"field", "demand_unit"}, {"value", "m2"}});
  ok("products_update_field", {{"id", product}, {"field", "deduction_limit_m2"}, {"value", 0.25}});
  const std::string empty = create_id("Empty");
  ok("products_update_field", {{"id", empty}, {"field", "quantity_mode"}, {"value", "rows"}});
  const std::string gone = create_id("Gone");
  ok("products_update_field", {{"id", gone}, {"field", "quantity_mode"}, {"value", "rows"}});
  ok("products_delete", {{"id", gone}});
  // Stays in the default mode, so it must be missing from the list, whereas the product in rows
  // mode without any rows appears with an empty one.
  create("Total");
  const Json rows = add(1);
  Json all = ok("measure_rows_all");
  // Makes the comparison independent of the order in which the command lists the products, by
  // putting the fixture's product first.
  std::sort(all.begin(), all.end(), [&](const Json& a, const Json& b) { return (a["product_id"] == product) > (b["product_id"] == product); });
  EXPECT_EQ(all, (Json{{{"product_id", product}, {"demand_qty", nullptr}, {"demand_unit", "m2"},
                        {"deduction_limit_m2", 0.25}, {"rows", rows}},
                       {{"product_id", empty}, {"demand_qty", nullptr}, {"demand_unit", nullptr},
                        {"deduction_limit_m2", nullptr}, {"rows", Json::array()}}}));
}

TEST_F(MeasureRows, TheThresholdDefaultsToHalfASquareMetre) {
  EXPECT_EQ(ok("project_deduction_threshold_get"), 0.5);
  // Text that is negative, not a number, not finite, too large or led by a blank counts as no
  // setting, and the default applies.
  for (const char* stored : {"-1", "letters", "inf", "nan", "1e999", " 1"}) {
    db::Value v = std::string(stored);
    build().sql("INSERT INTO meta (key, value) VALUES ('deduction_threshold_m2', ?1) "
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                v);
    EXPECT_EQ(ok("project_deduction_threshold_get"), 0.5) << stored;
  }
  const auto before = last_log_id();
  const std::string stamp = *meta("updated_at");
  // Zero is a real setting and must not fall back to 0.5. It is stored in the shortest form, as 0
  // and not 0.0.
  EXPECT_EQ(ok("project_deduction_threshold_set", {{"m2", 0}}), 0.0);
  EXPECT_EQ(meta("deduction_threshold_m2"), "0");
  EXPECT_EQ(ok("project_deduction_threshold_get"), 0.0);
  EXPECT_EQ(ok("project_deduction_threshold_set", {{"m2", 0.25}}), 0.25);
  EXPECT_EQ(meta("deduction_threshold_m2"), "0.25");
  EXPECT_EQ(ok("project_deduction_threshold_set", {{"m2", 1}}), 1.0);
  EXPECT_EQ(meta("deduction_threshold_m2"), "1");
  EXPECT_EQ(err("project_deduction_threshold_set", {{"m2", -0.1}}), invalid("threshold must be a number >= 0"));
  EXPECT_EQ(meta("deduction_threshold_m2"), "1");
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);
}

TEST_F(MeasureRows, TheStoredRowsTotalAsTheInterfaceTotalsThem) {
  // A wall added, a window counted twice deducted, a vent below the limit ignored.
  const std::string wall = add(1)[0]["id"];
  set(wall, "length_mm", 5200);
  set(wall, "height_mm", 2600);
  const std::string window = add(-1)[1]["id"];
  set(window, "length_mm", 1200);
  set(window, "height_mm", 1400);
  set(window, "count", 2);
  const std::string vent = add(-1)[2]["id"];
  set(vent, "length_mm", 300);
  // The reply to the last change holds all three rows complete, so no separate listing is needed.
  const Json rows = set(vent, "height_mm", 300);
  const double threshold = ok("project_deduction_threshold_get");

  const Net m2 = net_of(rows, "m2", threshold);
  ASSERT_TRUE(m2.net);
  // The wall is 13.52 and the window 1.2 × 1.4 = 1.68, taken twice: 13.52 - 3.36 = 10.16. The
  // vent's 0.3 × 0.3 = 0.09 lies below 0.5 and is left out.
  EXPECT_DOUBLE_EQ(*m2.net, 10.16);
  EXPECT_EQ(m2.ignored, 1);
  // With every opening deducted the vent counts too.
  EXPECT_DOUBLE_EQ(*net_of(rows, "m2", 0).net, 10.07);

  // In a length unit, rows with both sizes are errors and the rest still count.
  const std::string skirting = add(1)[3]["id"];
  const Json with_length = set(skirting, "length_mm", 3000);
  const Net m = net_of(with_length, "m", threshold);
  // Wall, window and vent each have two sizes, which make an area and not a length. Only the
  // skirting's 3000 mm counts, as 3 m.
  EXPECT_EQ(m.errors, 3);
  EXPECT_DOUBLE_EQ(*m.net, 3.0);

  // The interface writes the net into the demand.
  const Json p = ok("products_update_field", {{"id", product}, {"field", "demand_qty"}, {"value", *m2.net}});
  EXPECT_EQ(p["demand_qty"], 10.16);
}

}  // namespace
}  // namespace mosk::testing
