/*
 * Maintains the product_fields rows that link a product to its definitions, with their order and
 * requirement flags. The functions that change something first require a live product, then write,
 * and finally return the product's full list as it now stands. Lists are built on one shared
 * SELECT whose join hides deleted definitions, whereas the changes work on the bare table and
 * therefore also meet the hidden rows. Removing a field reaches further than this table, since it
 * also takes the value out of the product's spec_json.
 */
#include "fields/membership.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "fields/field_defs.h"
#include "fields/values_object.h"
#include "json/record.h"
#include "tasks/checks.h"

namespace mosk::field_defs::membership {

namespace {

// The membership's five columns, then the definition's 13 (read from column 5).
const std::string& membership_select() {
  // Built once, on the first call. The callers append their own JOIN or WHERE, so the text must
  // end in a space. Testing deleted_at in the join condition leaves the WHERE clause to them.
  static const std::string sql = "SELECT pf.product_id, pf.field_def_id, pf.position, pf.req_priority, pf.req_rule, " +
                                 prefixed_columns("fd.") +
                                 " FROM product_fields pf JOIN field_defs fd ON fd.id = pf.field_def_id"
                                 " AND fd.deleted_at IS NULL ";
  return sql;
}

ProductFieldMembership membership_from_row(const db::Statement& st) {
  // Columns 3 and 4 are NULL for a plain detail. The 5 must equal the number of membership columns
  // selected ahead of the definition's.
  return ProductFieldMembership{st.get_text(0),     st.get_text(1),     st.get_double(2),
                                st.get_opt_text(3), st.get_opt_text(4), field_def_from_row(st, 5)};
}

}  // namespace

void require_product(db::Connection& conn, std::string_view product_id) {
  if (!rules::row_exists(conn, "SELECT 1 FROM products WHERE id = ?1 AND deleted_at IS NULL", product_id))
    throw AppError::invalid("product not found: " + std::string(product_id));
}

std::vector<ProductFieldMembership> list_product_fields(db::Connection& conn, std::string_view product_id) {
  // Creation time settles ties, so two fields that share a position still come out in a steady
  // order.
  static const std::string sql =
      membership_select() + "WHERE pf.product_id = ?1 ORDER BY pf.position ASC, fd.created_at ASC";
  return db::query_rows(conn, sql, membership_from_row, product_id);
}

std::vector<ProductFieldMembership> list_all_product_fields(db::Connection& conn) {
  // The inner join drops the rows of deleted products, and sorting by product id first keeps each
  // product's fields together.
  static const std::string sql = membership_select() +
                                 "JOIN products p ON p.id = pf.product_id AND p.deleted_at IS NULL"
                                 " ORDER BY pf.product_id, pf.position ASC, fd.created_at ASC";
  return db::query_rows(conn, sql, membership_from_row);
}

std::vector<ProductFieldMembership> add_product_field(dispatch::Write& w, const std::string& product_id,
                                                      const std::string& field_def_id) {
  require_product(w.conn, product_id);
  // Called only for its exception; the result is dropped. As it comes before the membership test,
  // adding a deleted definition fails even if the product still has a row for it.
  load_field_def(w.conn, field_def_id);
  if (!rules::row_exists(w.conn, "SELECT 1 FROM product_fields WHERE product_id = ?1 AND field_def_id = ?2", product_id,
                         field_def_id)) {
    // Memberships of deleted definitions count too, so a new field never
    // lands on a hidden one's place.
    double position = 1.0;
    try {
      // COALESCE turns the NULL of a product without fields into 0, so its first field gets 1.
      // With visible fields at 1 and 2 and a hidden one at 3, the new field gets 4. If the query
      // fails, position keeps its starting 1.0 and the insert still goes ahead.
      position = w.conn.query_double(
                     "SELECT COALESCE(MAX(position), 0.0) FROM product_fields WHERE product_id = ?1", product_id) +
                 1.0;
    } catch (const db::SqliteError&) {
    }
    w.conn.execute("INSERT INTO product_fields (product_id, field_def_id, position) VALUES (?1, ?2, ?3)",
                   product_id, field_def_id, position);
    w.log("product_fields", product_id, "insert", field_def_id);
  }
  return list_product_fields(w.conn, product_id);
}

std::vector<ProductFieldMembership> remove_product_field(dispatch::Write& w, const std::string& product_id,
                                                         const std::string& field_def_id) {
  require_product(w.conn, product_id);
  // Zero deleted rows ends the call before spec_json is read, so a value stored without a
  // membership is left in place.
  if (w.conn.execute("DELETE FROM product_fields WHERE product_id = ?1 AND field_def_id = ?2", product_id,
                     field_def_id) == 0)
    return list_product_fields(w.conn, product_id);
  const std::string text =
      w.conn.query_text("SELECT spec_json FROM products WHERE id = ?1 AND deleted_at IS NULL", product_id);
  Json values = read_values_object(text, "products", "spec_json", product_id);
  // erase returns how many keys it removed, so the product row is rewritten and its updated_at
  // stamped only when there was a value. The removal is logged either way.
  if (values.erase(field_def_id) > 0)
    w.conn.execute("UPDATE products SET spec_json = ?1, updated_at = ?2 WHERE id = ?3",
                   values_text(std::move(values)), w.now(), product_id);
  w.log("product_fields", product_id, "delete", field_def_id);
  return list_product_fields(w.conn, product_id);
}

std::vector<ProductFieldMembership> reorder_product_fields(dispatch::Write& w, const std::string& product_id,
                                                           const std::vector<std::string>& ordered_ids) {
  require_product(w.conn, product_id);
  const auto current =
      rules::texts(w.conn, "SELECT DISTINCT field_def_id FROM product_fields WHERE product_id = ?1", product_id);
  // Must come before the first UPDATE, so that a list that does not match leaves all positions as
  // they were.
  rules::check_id_set("reorder_product_fields", current, ordered_ids);
  auto st = w.conn.prepare("UPDATE product_fields SET position = ?1 WHERE product_id = ?2 AND field_def_id = ?3");
  for (size_t i = 0; i < ordered_ids.size(); ++i) {
    // i starts at 0 and positions at 1. For b, a, b the writes are 1, 2 and 3, which leaves a at 2
    // and b at 3 with nothing at 1.
    st.bind_all(static_cast<double>(i + 1), product_id, ordered_ids[i]);
    st.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // round depends on this.
    st.reset();
  }
  w.log("product_fields", product_id, "reorder", std::nullopt, std::nullopt, json::to_text(ordered_ids));
  return list_product_fields(w.conn, product_id);
}

std::vector<ProductFieldMembership> set_requirement(dispatch::Write& w, const std::string& product_id,
                                                    const std::string& field_def_id,
                                                    const std::optional<std::string>& priority,
                                                    const std::optional<std::string>& rule) {
  require_product(w.conn, product_id);
  if (priority && *priority != "must" && *priority != "preferred")
    throw AppError::invalid("priority must be 'must', 'preferred' or null");
  // Tested even when there is no priority, so an unknown rule is refused although it would not
  // have been stored.
  if (rule && *rule != "is" && *rule != "atLeast" && *rule != "atMost")
    throw AppError::invalid("rule must be 'is', 'atLeast', 'atMost' or null");
  // A plain detail carries no rule.
  const auto stored_rule = priority ? rule : std::nullopt;
  // Both columns are overwritten, so a null priority turns a requirement back into a plain detail.
  // Zero changed rows means the product does not carry the field.
  if (w.conn.execute(
          "UPDATE product_fields SET req_priority = ?1, req_rule = ?2 WHERE product_id = ?3 AND field_def_id = ?4",
          priority, stored_rule, product_id, field_def_id) == 0)
    throw AppError::invalid("field " + field_def_id + " is not on product " + product_id);
  w.touch();
  return list_product_fields(w.conn, product_id);
}

}  // namespace mosk::field_defs::membership
