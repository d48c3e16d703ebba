/*
 * Stores and lists the measure rows of products and the project's deduction threshold. Creating,
 * updating and deleting a row each end by listing the product's live rows again, so the caller
 * gets the state after the change. Field updates go through stored_value, which both checks the
 * value and limits which columns can be written. Deleting only sets deleted_at, and the listings
 * leave such rows out. The threshold is kept as text in meta and checked both when written and
 * when read.
 */
#include "products/measure_rows.h"

#include <charconv>
#include <cmath>

#include "db/change_log.h"
#include "error/app_error.h"
#include "products/store.h"
#include "util/ids.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::products::measure_rows {

namespace {

constexpr double kDefaultThreshold = 0.5;

// Fills the record by place, so the SELECT in list_for_product and the field order of MeasureRow
// must change together with this list.
MeasureRow read_row(const db::Statement& st) {
  return MeasureRow{st.get_text(0),       st.get_text(1),       st.get_double(2),
                    st.get_text(3),       st.get_int(4),        st.get_opt_double(5),
                    st.get_opt_double(6), st.get_opt_double(7), st.get_double(8)};
}

// Being noreturn, it lets the callers use their optional product id right after the check.
[[noreturn]] void not_found(std::string_view id) {
  throw AppError::invalid("measure row not found: " + std::string(id));
}

// The value to store for the field, or the field's refusal.
db::Value stored_value(std::string_view field, const Json& v) {
  // The trimmed text is stored, so a label of spaces only becomes an empty label and is not
  // refused.
  if (field == "label") {
    if (!v.is_string()) throw AppError::invalid("label must be a string");
    return std::string(trim(v.get_ref<const std::string&>()));
  }
  if (field == "sign") {
    // An integer only: 1.0 is refused like any other type.
    if (!v.is_number_integer() || (v != 1 && v != -1)) throw AppError::invalid("sign must be 1 or -1");
    return v.get<int64_t>();
  }
  // Fractions such as 0.5 are accepted and 0 is refused. The type test comes first, so the
  // conversion to double runs only on a number.
  if (field == "count") {
    if (!v.is_number() || !(std::isfinite(v.get<double>()) && v.get<double>() > 0))
      throw AppError::invalid("count must be a number > 0");
    return v.get<double>();
  }
  // Null clears the stored value, whereas 0 is kept as a number of its own.
  if (field == "length_mm" || field == "height_mm" || field == "typed_value") {
    if (v.is_null()) return db::Null{};
    if (!v.is_number() || !(std::isfinite(v.get<double>()) && v.get<double>() >= 0))
      throw AppError::invalid(std::string(field) + " must be a number >= 0 or null");
    return v.get<double>();
  }
  // This refusal is also what keeps unknown names out of the SQL text in update_row: a field added
  // above must be a real column of measure_rows.
  throw AppError::invalid("field '" + std::string(field) + "' is not updatable on measure rows");
}

}  // namespace

std::vector<MeasureRow> list_for_product(db::Connection& conn, std::string_view product_id) {
  return db::query_rows(conn,
                        "SELECT id, product_id, position, label, sign, length_mm, height_mm, typed_value, count "
                        "FROM measure_rows WHERE product_id = ?1 AND deleted_at IS NULL "
                        "ORDER BY position, created_at",
                        read_row, product_id);
}

std::vector<ProductMeasureRows> list_all(db::Connection& conn) {
  // The product list is read to its end before the rows are fetched, with one further query for
  // each product. The empty braces are the rows, filled in by the loop below.
  auto products = db::query_rows(
      conn,
      "SELECT id, demand_qty, demand_unit, deduction_limit_m2 FROM products "
      "WHERE deleted_at IS NULL AND quantity_mode = 'rows'",
      [](const db::Statement& st) {
        return ProductMeasureRows{st.get_text(0), st.get_opt_double(1), st.get_opt_text(2), st.get_opt_double(3), {}};
      });
  for (ProductMeasureRows& p : products) p.rows = list_for_product(conn, p.product_id);
  return products;
}

std::vector<MeasureRow> create_row(db::Connection& conn, std::string_view product_id, int64_t sign,
                                   std::string_view now) {
  if (sign != 1 && sign != -1) throw AppError::invalid("sign must be 1 or -1");
  require_live(conn, product_id);
  // The first row of a product gets position 0. With rows at 0, 1 and a deleted one at 2, the new
  // row gets 3, since the subquery does not look at deleted_at.
  conn.execute(
      "INSERT INTO measure_rows (id, product_id, position, sign, created_at, updated_at) VALUES (?1, ?2, "
      "(SELECT COALESCE(MAX(position) + 1, 0) FROM measure_rows WHERE product_id = ?2), ?3, ?4, ?4)",
      new_uuid(), product_id, sign, now);
  return list_for_product(conn, product_id);
}

// A row that is missing or deleted is reported before the field or value is looked at, and nothing
// is written until both have passed.
std::vector<MeasureRow> update_row(db::Connection& conn, std::string_view id, std::string_view field,
                                   const Json& value, std::string_view now) {
  const auto product_id =
      conn.query_opt_text("SELECT product_id FROM measure_rows WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!product_id) not_found(id);
  const db::Value stored = stored_value(field, value);
  // The column name is one of the checked fields above, never the caller's text.
  conn.execute("UPDATE measure_rows SET " + std::string(field) + " = ?1, updated_at = ?2 WHERE id = ?3", stored, now,
               id);
  return list_for_product(conn, *product_id);
}

std::vector<MeasureRow> delete_row(db::Connection& conn, std::string_view id, std::string_view now) {
  // Unlike update_row, this look-up does not filter on deleted_at, so deleting a row again
  // succeeds and moves its deletion time to the new `now`.
  const auto product_id = conn.query_opt_text("SELECT product_id FROM measure_rows WHERE id = ?1", id);
  if (!product_id) not_found(id);
  conn.execute("UPDATE measure_rows SET deleted_at = ?1 WHERE id = ?2", now, id);
  return list_for_product(conn, *product_id);
}

double deduction_threshold(db::Connection& conn) {
  const auto text = db::meta_get(conn, "deduction_threshold_m2");
  if (!text) return kDefaultThreshold;
  double value = 0;
  // The whole text must be one number: "0.75" gives 0.75, while "0.75 m2" stops early and falls
  // back to the default. from_chars also accepts "inf" and "nan", hence the finite test.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(value) || value < 0)
    return kDefaultThreshold;
  return value;
}

double set_deduction_threshold(db::Connection& conn, double m2) {
  // Negative zero passes this test, because -0 is not less than 0.
  if (!std::isfinite(m2) || m2 < 0) throw AppError::invalid("threshold must be a number >= 0");
  if (m2 == 0) m2 = 0;  // -0 is stored as 0
  // The text written here must stay readable in full by from_chars in deduction_threshold, or the
  // setting would silently read back as the default.
  db::meta_set(conn, "deduction_threshold_m2", format_float_display(m2));
  return m2;
}

}  // namespace mosk::products::measure_rows
