#include "alternatives/summaries.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "schemes/effective_scheme.h"
#include "plans/pins/takeoff.h"
#include "products/quantities.h"
#include "products/store.h"
#include "project/store.h"
#include "records/money.h"

namespace mosk::alternatives::summaries {

namespace {

// One row per live product: its chosen alternative (materialised once, so the
// effective-scheme rule runs once per product), the cover alternative (the
// chosen one's when it has pictures, else the first pictured live one), and
// the chosen alternative's priced columns (read even when it was deleted
// after being chosen).
//
// The lean form reads only what prices the chosen line, for the visible
// products alone (the products area's rule): the counts, the cover and the
// texts are 0 or NULL, in the same column places, so both forms go through one
// reading of a row.
std::string summary_sql_for(bool lean) {
  // The visible rows as a subquery the planner flattens into the scan (the
  // same scan, in the same order, as the live rows'), not an IN list.
  const std::string source = lean ? "(SELECT * FROM products WHERE " + std::string(products::kVisibleProductSql) +
                                          " ORDER BY products.position) AS p"
                                    : std::string("products p WHERE p.deleted_at IS NULL");
  const auto full = [&](const char* sql, const char* lean_value = "NULL") {
    return std::string(lean ? lean_value : sql);
  };
  return "WITH q AS MATERIALIZED (SELECT p.id, p.demand_qty, p.demand_unit, p.waste_factor_pct, "
         "p.ceiling_height_mm, p.wallpaper_trim_mm, "
         "(SELECT sp.chosen_alt_id FROM scheme_products sp WHERE sp.product_id = p.id AND sp.scheme_id = " +
         std::string(schemes::kEffectiveSchemeSql) + ") AS chosen FROM " + source +
         ") "
         "SELECT q.id, q.demand_qty, q.demand_unit, q.waste_factor_pct, q.ceiling_height_mm, q.wallpaper_trim_mm, " +
         full("(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = q.id AND x.deleted_at IS NULL)", "0") +
         ", q.chosen, " +
         full("COALESCE((SELECT ai.alt_id FROM alternative_images ai WHERE ai.alt_id = q.chosen LIMIT 1), "
              "(SELECT ai.alt_id FROM alternatives x JOIN alternative_images ai ON ai.alt_id = x.id "
              "WHERE x.product_id = q.id AND x.deleted_at IS NULL "
              "ORDER BY x.position, ai.position, ai.downloaded_at DESC LIMIT 1))") +
         ", a.id, a.unit_price, a.qty, a.coverage_per_unit, a.coverage_unit, a.units_to_buy_override, a.currency, "
         "a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, " +
         full("a.manufacturer, a.model, a.unit, a.source_url") + (lean ? ", NULL, NULL, NULL" : "") +
         ", a.waste_pct_override, " + full("a.sold_as") + ", " +
         full("(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = q.id AND x.deleted_at IS NULL "
              "AND x.position < a.position)",
              "0") +
         " FROM q LEFT JOIN alternatives a ON a.id = q.chosen";
}

const std::string& summary_sql() {
  static const std::string sql = summary_sql_for(false);
  return sql;
}

const std::string& priced_line_sql() {
  static const std::string sql = summary_sql_for(true);
  return sql;
}

records::ProductSummary read_summary(const db::Statement& st, const plans::pins::PinnedQuantities& pins,
                                     const project::Project& project) {
  records::ProductSummary s;
  s.product_id = st.get_text(0);
  const auto demand_qty = st.get_opt_double(1);
  const auto demand_unit = st.get_opt_text(2);
  const double product_waste = st.get_opt_double(3).value_or(0);
  s.alt_count = st.get_int(6);
  const auto chosen_id = st.get_opt_text(7);
  s.has_chosen = chosen_id.has_value();
  s.cover_alt_id = st.get_opt_text(8);  // confirmed by the gallery read
  const bool chosen = !st.is_null(9);

  const auto unit_price = st.get_opt_double(10);
  const double qty = st.get_opt_double(11).value_or(1);
  const auto coverage = st.get_opt_double(12);
  const auto pin = pins.find(s.product_id);
  const auto demand = quantities::effective_demand(demand_qty, demand_unit, pin == pins.end() ? 0 : pin->second);
  const double vat_pct = st.get_opt_double(16).value_or(project.vat_rate_pct);
  const double markup_pct = st.get_opt_double(17).value_or(project.markup_pct);
  const auto waste = quantities::roll_waste_pct(st.get_opt_double(25), product_waste, st.get_opt_double(18),
                                                st.get_opt_text(19), st.get_opt_double(20), st.get_opt_double(4),
                                                st.get_opt_double(5));
  const auto line = quantities::compute_line({
      .demand_qty = demand.qty,
      .demand_unit = demand.unit,
      .waste_pct = waste.waste_pct,
      .coverage = coverage,
      .coverage_unit = st.get_opt_text(13),
      .unit_price = unit_price,
      .qty = qty,
      .units_override = st.get_opt_int(14),
      .markup_pct = markup_pct,
      .vat_pct = vat_pct,
  });

  s.chosen_total = line.line_total;
  s.chosen_currency = st.get_opt_text(15);
  s.chosen_units_to_buy = line.units_to_buy;
  s.chosen_effective_rate = line.effective_rate;
  s.chosen_effective_rate_unit = line.effective_rate_unit;
  s.chosen_is_coverage_mode = line.is_coverage_mode;
  s.chosen_has_pack = coverage && *coverage > 0;
  s.chosen_vat_amount = line.vat_amount;
  s.chosen_gross = line.gross;
  s.chosen_markup_amount = line.markup_amount;
  if (s.chosen_total) {
    s.chosen_vat_rate_pct = vat_pct;
    s.chosen_markup_pct = markup_pct;
    s.chosen_alt_id = st.get_text(9);
  }
  s.chosen_waste_pct = waste.waste_pct;
  s.chosen_waste_is_pattern_derived = waste.is_pattern_derived;
  s.chosen_manufacturer = st.get_opt_text(21);
  s.chosen_item_no = st.get_opt_text(22);
  s.chosen_unit = st.get_opt_text(23);
  s.chosen_unit_price = unit_price;
  s.chosen_source_url = st.get_opt_text(24);
  if (chosen) {
    s.chosen_qty = qty;
    s.chosen_sold_as = st.get_opt_text(26);
    s.chosen_demand_qty = demand.qty;
    s.chosen_demand_unit = demand.unit;
    s.chosen_index = st.get_int(27);
  }
  return s;
}

// The galleries of the given alternatives, each in gallery order. The ids are
// bound in batches, well under the statement's parameter limit.
std::unordered_map<std::string, std::vector<std::string>> galleries(db::Connection& conn,
                                                                    const std::vector<std::string>& alt_ids) {
  constexpr size_t kBatch = 500;
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (size_t start = 0; start < alt_ids.size(); start += kBatch) {
    const size_t n = std::min(kBatch, alt_ids.size() - start);
    std::string sql = "SELECT alt_id, hash FROM alternative_images WHERE alt_id IN (";
    for (size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ",?";
    sql += ") ORDER BY alt_id, position ASC, downloaded_at DESC";
    auto st = conn.prepare_uncached(sql);
    for (size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), alt_ids[start + i]);
    while (st.step()) out[st.get_text(0)].push_back(st.get_text(1));
  }
  return out;
}

}  // namespace

std::vector<records::ProductSummary> product_summaries(db::Connection& conn) {
  const auto pins = plans::pins::pinned_quantities_for_active_version(conn);
  const auto project = project::read_project(conn);

  std::vector<records::ProductSummary> out;
  std::vector<std::string> cover_ids;
  std::unordered_set<std::string> seen;
  auto st = conn.prepare(summary_sql());
  while (st.step()) {
    out.push_back(read_summary(st, pins, project));
    const auto& cover = out.back().cover_alt_id;
    if (cover && seen.insert(*cover).second) cover_ids.push_back(*cover);
  }
  st.reset();

  const auto gallery = galleries(conn, cover_ids);
  for (auto& s : out) {
    const auto it = s.cover_alt_id ? gallery.find(*s.cover_alt_id) : gallery.end();
    if (it == gallery.end()) {
      s.cover_alt_id.reset();
      continue;
    }
    s.image_hashes = it->second;
    s.cover_image_hash = it->second.front();
  }
  return out;
}

records::SpecifiedValueSummary specified_value(db::Connection& conn) {
  const auto pins = plans::pins::pinned_quantities_for_active_version(conn);
  const auto project = project::read_project(conn);

  records::SpecifiedValueSummary out;
  auto st = conn.prepare(priced_line_sql());
  while (st.step()) {
    const records::ProductSummary s = read_summary(st, pins, project);
    ++out.total_count;
    if (!s.chosen_currency || !s.chosen_total) continue;
    ++out.priced_count;
    auto t = std::find_if(out.totals.begin(), out.totals.end(),
                          [&](const records::CurrencyTotal& c) { return c.currency == *s.chosen_currency; });
    if (t == out.totals.end()) {
      out.totals.push_back({.currency = *s.chosen_currency});
      t = out.totals.end() - 1;
    }
    t->total += *s.chosen_total;
    t->vat_total += s.chosen_vat_amount.value_or(0);
    t->gross_total += s.chosen_gross.value_or(*s.chosen_total);
    t->markup_total += s.chosen_markup_amount.value_or(0);
  }
  st.reset();
  for (auto& t : out.totals) records::apply_contingency(t, project.contingency_pct, project.vat_rate_pct);
  return out;
}

std::optional<records::SpecifiedValueSummary> specified_value_summary(db::Connection& conn) {
  auto summary = specified_value(conn);
  if (summary.priced_count == 0) return std::nullopt;
  return summary;
}

std::vector<records::AlternativeCover> covers_for_product(db::Connection& conn, std::string_view product_id) {
  return db::query_rows(conn,
                       "SELECT a.id, (SELECT ai.hash FROM alternative_images ai WHERE ai.alt_id = a.id "
                       "ORDER BY ai.position ASC, ai.downloaded_at DESC LIMIT 1) AS hash "
                       "FROM alternatives a WHERE a.product_id = ?1 AND a.deleted_at IS NULL "
                       "AND EXISTS (SELECT 1 FROM alternative_images ai WHERE ai.alt_id = a.id) "
                       "ORDER BY a.position, a.created_at",
                       [](const db::Statement& st) {
                         return records::AlternativeCover{st.get_text(0), st.get_text(1)};
                       },
                       product_id);
}

}  // namespace mosk::alternatives::summaries
