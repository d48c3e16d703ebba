/*
 * Runs the SELECTs from which widget snapshots are built and turns their rows into plain structs
 * and optionals. Rows are decoded by column position, so a SELECT list and the code reading it
 * must change together. The product and alternative reads skip soft-deleted rows, while scheme
 * links, waste and markup and the images of a given alternative are looked up without that test.
 * Where a value has several sources, they are tried in a fixed order and the first one set wins.
 */
#include "widgets/reads.h"

#include "products/quantities.h"

namespace mosk::widgets {

const std::string_view kProductColumns =
    "id, ref_code, name, category, room, status, image_hash, demand_qty, demand_unit, waste_factor_pct";

// Positions 0 to 9 follow kProductColumns, so a query using this function must select those
// columns first and in that order.
ProductRow product_from_row(const db::Statement& st) {
  return ProductRow{st.get_text(0),        st.get_opt_text(1),   st.get_text(2),        st.get_opt_text(3),
                    st.get_opt_text(4),    st.get_text(5),       st.get_opt_text(6),    st.get_opt_double(7),
                    st.get_opt_text(8),    st.get_double(9)};
}

std::optional<ProductRow> read_live_product(db::Connection& conn, std::string_view product_id) {
  auto st = conn.prepare("SELECT " + std::string(kProductColumns) +
                         " FROM products WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, product_id);
  if (!st.step()) return std::nullopt;
  return product_from_row(st);
}

std::optional<AlternativeRow> read_live_alternative(db::Connection& conn, std::string_view alt_id) {
  auto st = conn.prepare(
      "SELECT product_id, name, manufacturer, model, unit_price, currency, qty, unit, source_url, coverage_per_unit, "
      "coverage_unit, sold_as, units_to_buy_override, vat_rate_pct_override, markup_pct_override, "
      "pattern_repeat_mm, pattern_match_type, height_mm, waste_pct_override "
      "FROM alternatives WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, alt_id);
  if (!st.step()) return std::nullopt;
  // Columns count from 0 in the order of the SELECT above, which mixes members of facts with those
  // of the row itself: a column inserted in the middle shifts every number after it.
  AlternativeRow alt;
  alt.product_id = st.get_text(0);
  auto& f = alt.facts;
  f.name = st.get_text(1);
  f.manufacturer = st.get_opt_text(2);
  f.model = st.get_opt_text(3);
  f.unit_price = st.get_opt_double(4);
  f.currency = st.get_text(5);
  f.qty = st.get_double(6);
  f.unit = st.get_opt_text(7);
  alt.source_url = st.get_opt_text(8);
  f.coverage_per_unit = st.get_opt_double(9);
  f.coverage_unit = st.get_opt_text(10);
  alt.sold_as = st.get_opt_text(11);
  alt.units_to_buy_override = st.get_opt_int(12);
  alt.vat_rate_pct_override = st.get_opt_double(13);
  alt.markup_pct_override = st.get_opt_double(14);
  alt.pattern_repeat_mm = st.get_opt_double(15);
  alt.pattern_match_type = st.get_opt_text(16);
  alt.height_mm = st.get_opt_double(17);
  alt.waste_pct_override = st.get_opt_double(18);
  return alt;
}

std::unordered_map<std::string, int64_t> active_version_pin_counts(db::Connection& conn) {
  // The plans area owns the pins; this is the take-off of the active version
  // as it defines it: the live pins' counts summed per product.
  auto st = conn.prepare(
      "SELECT product_id, SUM(count) FROM plan_pins "
      "WHERE version_id = (SELECT value FROM meta WHERE key = 'active_version_id') AND deleted_at IS NULL "
      "GROUP BY product_id");
  // With no active version the subquery yields NULL, and a comparison with NULL selects no row, so
  // the map stays empty. GROUP BY gives each product one row, so emplace never meets an existing
  // key.
  std::unordered_map<std::string, int64_t> out;
  while (st.step()) out.emplace(st.get_text(0), st.get_int(1));
  return out;
}

std::optional<std::optional<std::string>> scheme_link(db::Connection& conn, std::string_view product_id,
                                                      std::string_view scheme_id) {
  auto st = conn.prepare("SELECT chosen_alt_id FROM scheme_products WHERE product_id = ?1 AND scheme_id = ?2");
  st.bind(1, product_id).bind(2, scheme_id);
  if (!st.step()) return std::nullopt;
  return st.get_opt_text(0);
}

WasteAndMarkup waste_and_markup(db::Connection& conn, std::string_view alt_id) {
  auto st = conn.prepare(
      "SELECT a.waste_pct_override, p.waste_factor_pct, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, "
      "p.ceiling_height_mm, p.wallpaper_trim_mm, a.markup_pct_override, "
      "(SELECT markup_pct FROM project LIMIT 1) "
      "FROM alternatives a JOIN products p ON p.id = a.product_id WHERE a.id = ?1");
  st.bind(1, alt_id);
  // The inner join needs the product row too, so an alternative without one also ends here.
  if (!st.step()) throw db::NoRowsError();
  const auto roll = quantities::roll_waste_pct(st.get_opt_double(0), st.get_opt_double(1).value_or(0),
                                               st.get_opt_double(2), st.get_opt_text(3), st.get_opt_double(4),
                                               st.get_opt_double(5), st.get_opt_double(6));
  // An override of 0 counts as set: with 0 on the alternative and 15 on the project the markup is
  // 0, and with NULL on the alternative it is 15.
  const double markup = st.get_opt_double(7).value_or(st.get_opt_double(8).value_or(0));
  return {roll.waste_pct, markup};
}

std::optional<std::string> first_alt_image(db::Connection& conn, std::string_view alt_id) {
  return conn.query_opt_text("SELECT hash FROM alternative_images WHERE alt_id = ?1 ORDER BY position ASC LIMIT 1",
                             alt_id);
}

std::optional<std::string> product_image(db::Connection& conn, const std::optional<std::string>& chosen_alt_id,
                                         std::string_view product_id, const std::optional<std::string>& own_image) {
  // A chosen alternative without images does not end the search; the next source is tried.
  if (chosen_alt_id)
    if (auto hash = first_alt_image(conn, *chosen_alt_id)) return hash;
  // The join drops alternatives that have no image: if the one at position 0 has none and the one
  // at position 1 has two, the first image of the latter is returned.
  if (auto hash = conn.query_opt_text(
          "SELECT ai.hash FROM alternative_images ai JOIN alternatives a ON a.id = ai.alt_id "
          "WHERE a.product_id = ?1 AND a.deleted_at IS NULL ORDER BY a.position ASC, ai.position ASC LIMIT 1",
          product_id))
    return hash;
  return own_image;
}

}  // namespace mosk::widgets
