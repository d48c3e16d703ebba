/*
 * Produces the priced lines of the scheme-by-product matrix. One joined query fetches the scheme,
 * link, product and alternative columns, and RowReader turns each result row into a record. What
 * is the same for all rows, the plan pins and the project's markup and VAT, is read once in its
 * constructor, so pricing a row runs no further query. Each row passes through three steps in
 * order: the demand, the waste percentage, then the line computed from both.
 */
#include "products/matrix.h"

#include "products/quantities.h"
#include "project/store.h"

namespace mosk::products::matrix {


// RowReader reads these columns by number, 0 to 30, so a column inserted in the middle shifts
// every later index there. The LEFT JOIN keeps a link without a chosen alternative as a line whose
// alternative columns are all NULL.
const std::string& matrix_sql() {
  static const std::string sql =
      "SELECT s.id, s.name, s.room, p.id, p.ref_code, p.name, p.room, p.status, p.category, p.demand_qty, "
      "p.demand_unit, p.waste_factor_pct, sp.chosen_alt_id, a.name, a.manufacturer, a.model, a.notes, a.qty, "
      "a.unit_price, a.currency, a.coverage_per_unit, a.coverage_unit, a.units_to_buy_override, "
      "a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, "
      "a.waste_pct_override, p.ceiling_height_mm, p.wallpaper_trim_mm "
      "FROM schemes s JOIN scheme_products sp ON sp.scheme_id = s.id "
      "JOIN products p ON p.id = sp.product_id AND p.deleted_at IS NULL "
      "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id "
      "WHERE s.deleted_at IS NULL "
      "ORDER BY s.room, s.position, s.created_at, sp.position, p.created_at";
  return sql;
}

RowReader::RowReader(db::Connection& conn) : pins_(plans::pins::pinned_quantities_for_active_version(conn)) {
  // The live project row: a deleted first row must not price the lines.
  const auto project = project::read_project(conn);
  markup_pct_ = project.markup_pct;
  vat_rate_pct_ = project.vat_rate_pct;
}

// The statement must stand on a row of matrix_sql(). The reader changes nothing in itself, so one
// reader can serve any number of rows, but it keeps the pins and rates as they were when it was
// made.
records::MatrixRow RowReader::operator()(const db::Statement& st) const {
  records::MatrixRow r;
  r.scheme_id = st.get_text(0);
  r.scheme_name = st.get_text(1);
  r.room = st.get_opt_text(2);
  r.product_id = st.get_text(3);
  r.ref_code = st.get_opt_text(4);
  r.product_name = st.get_text(5);
  r.product_room = st.get_opt_text(6);
  r.status = st.get_text(7);
  r.category = st.get_opt_text(8);
  const auto demand_qty = st.get_opt_double(9);
  const auto demand_unit = st.get_opt_text(10);
  const double product_waste = st.get_opt_double(11).value_or(0);
  r.chosen_alt_id = st.get_opt_text(12);
  r.chosen_alt_name = st.get_opt_text(13);
  r.manufacturer = st.get_opt_text(14);
  r.model = st.get_opt_text(15);
  r.notes = st.get_opt_text(16);
  r.qty = st.get_opt_double(17);
  r.unit_price = st.get_opt_double(18);
  r.currency = st.get_opt_text(19);

  // A product without pins passes a count of 0 instead of being skipped, so its own stored demand
  // still goes through the same routine.
  const auto pin = pins_.find(r.product_id);
  const auto demand = quantities::effective_demand(demand_qty, demand_unit, pin == pins_.end() ? 0 : pin->second);
  // The arguments do not follow column order: the alternative's waste override (28) comes first,
  // then the product's waste, the pattern repeat, match type and height (25 to 27), and the
  // product's ceiling height and trim (29, 30).
  const auto waste = quantities::roll_waste_pct(st.get_opt_double(28), product_waste, st.get_opt_double(25),
                                                st.get_opt_text(26), st.get_opt_double(27), st.get_opt_double(29),
                                                st.get_opt_double(30));
  // Only NULL falls back to the project's rates: with a project markup of 20, an override of 0
  // gives 0 and NULL gives 20. A missing quantity is priced as 1, while r.qty stays empty in the
  // record.
  const auto line = quantities::compute_line({
      .demand_qty = demand.qty,
      .demand_unit = demand.unit,
      .waste_pct = waste.waste_pct,
      .coverage = st.get_opt_double(20),
      .coverage_unit = st.get_opt_text(21),
      .unit_price = r.unit_price,
      .qty = r.qty.value_or(1),
      .units_override = st.get_opt_int(22),
      .markup_pct = st.get_opt_double(24).value_or(markup_pct_),
      .vat_pct = st.get_opt_double(23).value_or(vat_rate_pct_),
  });
  r.line_total = line.line_total;
  r.units_to_buy = line.units_to_buy;
  r.is_coverage_mode = line.is_coverage_mode;
  return r;
}

std::vector<records::MatrixRow> matrix_rows(db::Connection& conn) {
  return db::query_rows(conn, matrix_sql(), RowReader(conn));
}

}  // namespace mosk::products::matrix
