/*
 * Reads alternatives through one column list and one row reader, so the queries here share a
 * single layout, and all of them leave out deleted alternatives. The chosen flag is not a column:
 * it is set after a row is read, from the link of the product's effective scheme. list_for_product
 * looks up one id for its product, while AllRowReader loads the chosen ids of all live products
 * before the first row.
 */
#include "alternatives/store.h"

#include <limits>
#include <unordered_set>

#include "schemes/effective_scheme.h"

namespace mosk::alternatives {

// Each index is a place in kAlternativeColumns, so the two must change together. A column added in
// the middle shifts every later index; one added at the end becomes 28.
Alternative alternative_from_row(const db::Statement& st) {
  Alternative a;
  a.id = st.get_text(0);
  a.product_id = st.get_text(1);
  a.name = st.get_text(2);
  a.manufacturer = st.get_opt_text(3);
  a.model = st.get_opt_text(4);
  a.unit_price = st.get_opt_double(5);
  a.currency = st.get_text(6);
  a.qty = st.get_double(7);
  a.unit = st.get_opt_text(8);
  a.notes = st.get_opt_text(9);
  a.position = st.get_double(10);
  const int64_t votes = st.get_int(11);
  if (votes < std::numeric_limits<int32_t>::min() || votes > std::numeric_limits<int32_t>::max())
    throw db::SqliteError(SQLITE_MISMATCH, SQLITE_MISMATCH, "vote_count out of range for i32");
  a.vote_count = static_cast<int32_t>(votes);
  a.created_at = st.get_text(12);
  a.updated_at = st.get_text(13);
  a.source_url = st.get_opt_text(14);
  a.coverage_per_unit = st.get_opt_double(15);
  a.coverage_unit = st.get_opt_text(16);
  a.trade_price = st.get_opt_double(17);
  a.sold_as = st.get_opt_text(18);
  a.units_to_buy_override = st.get_opt_int(19);
  a.width_mm = st.get_opt_double(20);
  a.height_mm = st.get_opt_double(21);
  a.description = st.get_opt_text(22);
  a.vat_rate_pct_override = st.get_opt_double(23);
  a.markup_pct_override = st.get_opt_double(24);
  a.pattern_repeat_mm = st.get_opt_double(25);
  a.pattern_match_type = st.get_opt_text(26);
  a.waste_pct_override = st.get_opt_double(27);
  return a;
}

Alternative get_alternative(db::Connection& conn, std::string_view id) {
  static const std::string sql =
      "SELECT " + std::string(kAlternativeColumns) + " FROM alternatives WHERE id = ?1 AND deleted_at IS NULL";
  auto st = conn.prepare(sql);
  st.bind(1, id);
  // An unknown id and a deleted alternative both end here, and the caller cannot tell them apart.
  if (!st.step()) throw db::NoRowsError();
  auto a = alternative_from_row(st);
  st.reset();
  return a;
}

std::vector<Alternative> list_for_product(db::Connection& conn, std::string_view product_id) {
  static const std::string sql = "SELECT " + std::string(kAlternativeColumns) +
                                 " FROM alternatives WHERE product_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY position ASC, created_at ASC";
  // Does not ask whether the product is deleted, so a deleted product's list can still show its
  // choice, whereas AllRowReader marks only those of live products.
  static const std::string chosen_sql =
      "SELECT sp.chosen_alt_id FROM products p JOIN scheme_products sp ON sp.product_id = p.id AND sp.scheme_id = " +
      std::string(schemes::kEffectiveSchemeSql) + " WHERE p.id = ?1";
  auto out = db::query_rows(conn, sql, alternative_from_row, product_id);
  // The chosen flag is a nicety of the list: a failing lookup leaves every
  // flag false rather than failing the list.
  std::optional<std::string> chosen;
  try {
    chosen = conn.query_opt_text(chosen_sql, product_id);
  } catch (const db::SqliteError&) {
  }
  // If the chosen alternative was deleted, its id matches no row in the list and every flag stays
  // false.
  if (chosen)
    for (auto& a : out) a.is_chosen = a.id == *chosen;
  return out;
}

// The text is built on the first call and kept, so the returned reference stays valid. Sorting by
// product first keeps each product's alternatives together.
const std::string& list_all_sql() {
  static const std::string sql = "SELECT " + std::string(kAlternativeColumns) +
                                 " FROM alternatives WHERE deleted_at IS NULL "
                                 "ORDER BY product_id, position ASC, created_at ASC";
  return sql;
}

// Loading the ids once makes the flag a set lookup per row instead of a query per product. The set
// is a snapshot: choices changed after construction are not seen, so build a new reader for each
// pass.
AllRowReader::AllRowReader(db::Connection& conn) {
  static const std::string chosen_sql =
      "SELECT sp.chosen_alt_id FROM products p JOIN scheme_products sp ON sp.product_id = p.id AND sp.scheme_id = " +
      std::string(schemes::kEffectiveSchemeSql) + " WHERE p.deleted_at IS NULL AND sp.chosen_alt_id IS NOT NULL";
  auto st = conn.prepare(chosen_sql);
  while (st.step()) chosen_.insert(st.get_text(0));
}

Alternative AllRowReader::operator()(const db::Statement& st) const {
  Alternative a = alternative_from_row(st);
  a.is_chosen = chosen_.contains(a.id);
  return a;
}

std::vector<Alternative> list_all(db::Connection& conn) {
  // The reader is built before query_rows runs, so its own query has finished by then. A failure
  // in that query fails the whole list, unlike the lookup in list_for_product.
  return db::query_rows(conn, list_all_sql(), AllRowReader(conn));
}

}  // namespace mosk::alternatives
