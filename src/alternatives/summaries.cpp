#include "alternatives/summaries.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "schemes/effective_scheme.h"
#include "plans/pins/takeoff.h"
#include "products/live_choices.h"
#include "products/quantities.h"
#include "project/store.h"
#include "records/money.h"

namespace mosk::alternatives::summaries {

namespace {

// The product's columns that size its line, from `first` on.
constexpr std::string_view kDemandColumns =
    "demand_qty, demand_unit, waste_factor_pct, ceiling_height_mm, wallpaper_trim_mm";
struct Demand {
  std::optional<double> qty;
  std::optional<std::string> unit;
  double waste_pct = 0;
  std::optional<double> ceiling_height_mm, trim_mm;
};
Demand read_demand(const db::Statement& st, int first) {
  return {st.get_opt_double(first), st.get_opt_text(first + 1), st.get_opt_double(first + 2).value_or(0),
          st.get_opt_double(first + 3), st.get_opt_double(first + 4)};
}

// The chosen alternative's columns that price its line, from `first` on.
constexpr std::string_view kPricedColumns =
    "a.unit_price, a.qty, a.coverage_per_unit, a.coverage_unit, a.units_to_buy_override, a.currency, "
    "a.vat_rate_pct_override, a.markup_pct_override, a.pattern_repeat_mm, a.pattern_match_type, a.height_mm, "
    "a.waste_pct_override";
struct Priced {
  std::optional<double> unit_price, qty, coverage;
  std::optional<std::string> coverage_unit;
  std::optional<int64_t> units_override;
  std::optional<std::string> currency;
  std::optional<double> vat_pct, markup_pct, pattern_repeat_mm;
  std::optional<std::string> pattern_match;
  std::optional<double> height_mm, waste_pct;
};
Priced read_priced(const db::Statement& st, int first) {
  Priced a;
  a.unit_price = st.get_opt_double(first);
  a.qty = st.get_opt_double(first + 1);
  a.coverage = st.get_opt_double(first + 2);
  a.coverage_unit = st.get_opt_text(first + 3);
  a.units_override = st.get_opt_int(first + 4);
  a.currency = st.get_opt_text(first + 5);
  a.vat_pct = st.get_opt_double(first + 6);
  a.markup_pct = st.get_opt_double(first + 7);
  a.pattern_repeat_mm = st.get_opt_double(first + 8);
  a.pattern_match = st.get_opt_text(first + 9);
  a.height_mm = st.get_opt_double(first + 10);
  a.waste_pct = st.get_opt_double(first + 11);
  return a;
}

// One row per live product, in the order of the live-position index: the
// link of its effective scheme joined by key (a product has at most one link
// per scheme, and the effective-scheme rule runs once per product, as that
// key), the cover alternative (the chosen one's when it has pictures, else
// the first pictured live one), and the chosen alternative's priced columns
// (read even when it was deleted after being chosen).
const std::string& summary_sql() {
  static const std::string sql =
      "SELECT p.id, p.demand_qty, p.demand_unit, p.waste_factor_pct, p.ceiling_height_mm, p.wallpaper_trim_mm, "
      "(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = p.id AND x.deleted_at IS NULL), ep.chosen_alt_id, "
      "COALESCE((SELECT ai.alt_id FROM alternative_images ai WHERE ai.alt_id = ep.chosen_alt_id LIMIT 1), "
      "(SELECT ai.alt_id FROM alternatives x JOIN alternative_images ai ON ai.alt_id = x.id "
      "WHERE x.product_id = p.id AND x.deleted_at IS NULL "
      "ORDER BY x.position, ai.position, ai.downloaded_at DESC LIMIT 1)), "
      "a.id, " + std::string(kPricedColumns) +
      ", a.manufacturer, a.model, a.unit, a.source_url, a.sold_as, "
      "(SELECT COUNT(*) FROM alternatives x WHERE x.product_id = p.id AND x.deleted_at IS NULL "
      "AND x.position < a.position) "
      "FROM products p LEFT JOIN scheme_products ep ON ep.product_id = p.id AND ep.scheme_id = " +
      std::string(schemes::kEffectiveSchemeSql) +
      " LEFT JOIN alternatives a ON a.id = ep.chosen_alt_id WHERE p.deleted_at IS NULL";
  return sql;
}

// The priced line of a product whose chosen alternative has the columns `a`
// (`chosen` false and all none when nothing is chosen or the chosen row is
// gone), with `pinned` plan pins of the active version. Every field it
// writes is written on each call (set or none), so `s` may be a reused one.
void price_line(records::ProductSummary& s, const Demand& d, bool chosen, const Priced& a, int64_t pinned,
                const project::Project& project) {
  const double qty = a.qty.value_or(1);
  const auto demand = quantities::effective_demand(d.qty, d.unit, pinned);
  const double vat_pct = a.vat_pct.value_or(project.vat_rate_pct);
  const double markup_pct = a.markup_pct.value_or(project.markup_pct);
  const auto waste = quantities::roll_waste_pct(a.waste_pct, d.waste_pct, a.pattern_repeat_mm, a.pattern_match,
                                                a.height_mm, d.ceiling_height_mm, d.trim_mm);
  const auto line = quantities::compute_line({
      .demand_qty = demand.qty,
      .demand_unit = demand.unit,
      .waste_pct = waste.waste_pct,
      .coverage = a.coverage,
      .coverage_unit = a.coverage_unit,
      .unit_price = a.unit_price,
      .qty = qty,
      .units_override = a.units_override,
      .markup_pct = markup_pct,
      .vat_pct = vat_pct,
  });

  s.chosen_total = line.line_total;
  s.chosen_currency = a.currency;
  s.chosen_units_to_buy = line.units_to_buy;
  s.chosen_effective_rate = line.effective_rate;
  s.chosen_effective_rate_unit = line.effective_rate_unit;
  s.chosen_is_coverage_mode = line.is_coverage_mode;
  s.chosen_has_pack = a.coverage && *a.coverage > 0;
  s.chosen_vat_amount = line.vat_amount;
  s.chosen_gross = line.gross;
  s.chosen_markup_amount = line.markup_amount;
  if (s.chosen_total) {
    s.chosen_vat_rate_pct = vat_pct;
    s.chosen_markup_pct = markup_pct;
  } else {
    s.chosen_vat_rate_pct.reset();
    s.chosen_markup_pct.reset();
  }
  s.chosen_waste_pct = waste.waste_pct;
  s.chosen_waste_is_pattern_derived = waste.is_pattern_derived;
  s.chosen_unit_price = a.unit_price;
  if (chosen) {
    s.chosen_qty = qty;
    s.chosen_demand_qty = demand.qty;
    s.chosen_demand_unit = demand.unit;
  } else {
    s.chosen_qty.reset();
    s.chosen_demand_qty.reset();
    s.chosen_demand_unit.reset();
  }
}

int64_t pinned_count(const plans::pins::PinnedQuantities& pins, const std::string& product_id) {
  const auto pin = pins.find(product_id);
  return pin == pins.end() ? 0 : pin->second;
}

// Sets `out` to `v`, into the room `out` already has.
void assign(std::optional<std::string>& out, std::optional<std::string_view> v) {
  if (!v) out.reset();
  else if (out) out->assign(*v);
  else out.emplace(*v);
}

// Reads the current row into `s`: every field but the gallery is written.
void read_summary(const db::Statement& st, const plans::pins::PinnedQuantities& pins,
                  const project::Project& project, records::ProductSummary& s) {
  s.product_id.assign(st.get_text_view(0));
  const Demand demand = read_demand(st, 1);
  s.alt_count = st.get_int(6);
  s.has_chosen = st.get_opt_text_view(7).has_value();
  assign(s.cover_alt_id, st.get_opt_text_view(8));  // confirmed by read_galleries
  const bool chosen = !st.is_null(9);
  price_line(s, demand, chosen, read_priced(st, 10), pinned_count(pins, s.product_id), project);
  if (s.chosen_total) assign(s.chosen_alt_id, st.get_text_view(9));
  else s.chosen_alt_id.reset();
  assign(s.chosen_manufacturer, st.get_opt_text_view(22));
  assign(s.chosen_item_no, st.get_opt_text_view(23));
  assign(s.chosen_unit, st.get_opt_text_view(24));
  assign(s.chosen_source_url, st.get_opt_text_view(25));
  if (chosen) {
    assign(s.chosen_sold_as, st.get_opt_text_view(26));
    s.chosen_index = st.get_int(27);
  } else {
    s.chosen_sold_as.reset();
    s.chosen_index.reset();
  }
}

// The galleries of the summaries' cover alternatives, read together: one IN
// list over every cover (split only where the database takes fewer bound
// values per statement), each gallery in its order: position, then the
// latest download first. The ids must read as text, as the hashes must. A
// cover without pictures is none.
void read_galleries(db::Connection& conn, std::vector<records::ProductSummary>& summaries) {
  std::unordered_map<std::string_view, size_t> by_cover;
  std::vector<std::string_view> covers;
  for (size_t n = 0; n < summaries.size(); ++n) {
    if (!summaries[n].cover_alt_id) continue;
    by_cover.emplace(*summaries[n].cover_alt_id, n);
    covers.push_back(*summaries[n].cover_alt_id);
  }
  const size_t per_statement =
      static_cast<size_t>(std::max(1, sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
  for (size_t first = 0; first < covers.size(); first += per_statement) {
    const size_t n = std::min(per_statement, covers.size() - first);
    std::string sql = "SELECT alt_id, hash FROM alternative_images WHERE alt_id IN (";
    for (size_t k = 0; k < n; ++k) sql.append(k ? ", ?" : "?");
    sql.append(") ORDER BY alt_id, position ASC, downloaded_at DESC");
    auto gallery = conn.prepare_uncached(sql);
    for (size_t k = 0; k < n; ++k) gallery.bind(static_cast<int>(k + 1), covers[first + k]);
    while (gallery.step()) {
      const auto owner = by_cover.find(gallery.get_text_view(0));
      const std::string_view hash = gallery.get_text_view(1);
      if (owner != by_cover.end()) summaries[owner->second].image_hashes.emplace_back(hash);
    }
  }
  for (auto& s : summaries) {
    if (s.image_hashes.empty()) {
      s.cover_alt_id.reset();
      s.cover_image_hash.reset();
    } else {
      s.cover_image_hash = s.image_hashes.front();
    }
  }
}

}  // namespace

// One grouped query over the live products, then one for the galleries of
// all their covers.
std::vector<records::ProductSummary> product_summaries(db::Connection& conn) {
  const auto pins = plans::pins::pinned_quantities_for_active_version(conn);
  const auto project = project::read_project(conn);

  std::vector<records::ProductSummary> out;
  auto st = conn.prepare(summary_sql());
  while (st.step()) read_summary(st, pins, project, out.emplace_back());
  st.reset();
  read_galleries(conn, out);
  return out;
}

void for_each_product_summary(db::Connection& conn, const std::function<void(const records::ProductSummary&)>& visit) {
  for (const auto& s : product_summaries(conn)) visit(s);
}

// One pass over the live products (the visible-product and effective-scheme
// rules for all of them at once), then one scan of the alternatives for the
// priced columns of the chosen ones (deleted or not): each visible product's
// line priced as its summary prices it, summed in list order.
records::SpecifiedValueSummary specified_value(db::Connection& conn, std::string_view columns,
                                               const std::function<void(const db::Statement&)>& each_visible) {
  const auto pins = plans::pins::pinned_quantities_for_active_version(conn);
  const auto project = project::read_project(conn);

  constexpr size_t kNone = SIZE_MAX;
  struct Visible {
    Demand demand;
    int64_t pinned = 0;
    size_t chosen = kNone;  // index into `priced`
  };
  std::vector<Visible> visible;
  std::vector<products::ListPlace> places;
  // The chosen alternatives by join key, each with its priced columns once
  // its row is found (none: no such alternative).
  db::JoinIndex chosen;
  std::vector<std::optional<Priced>> priced;
  std::string all_columns(kDemandColumns);
  if (!columns.empty()) all_columns.append(", ").append(columns);
  products::for_each_live_product(
      conn, all_columns, [&](const db::Statement& st, const products::LiveChoice& choice) {
        if (!choice.visible) return;
        // The id must read as text (get_text throws for a row whose id does
        // not), but is copied only to look up its pins.
        if (st.column_type(0) != SQLITE_TEXT) st.get_text(0);
        Visible v{read_demand(st, 2), pins.empty() ? 0 : pinned_count(pins, st.get_text(0))};
        const std::string_view key = choice.chosen_key;
        if (!key.empty()) {
          // The chosen id is read as text, as the summaries read it.
          if (key[0] != 't') throw db::ColumnTypeError(7, "Text", key[0] == 'b' ? "Blob" : "Real");
          const auto [n, added] = chosen.add(key);
          if (added) priced.emplace_back();
          v.chosen = n;
        }
        visible.push_back(std::move(v));
        places.push_back(choice.place);
        if (each_visible) each_visible(st);
      });
  if (chosen.size() > 0) {
    auto st = conn.prepare("SELECT a.id, " + std::string(kPricedColumns) + " FROM alternatives a");
    std::string key;
    while (st.step()) {
      db::join_key(st, 0, key);
      const size_t n = chosen.find(key);
      if (n != db::JoinIndex::npos) priced[n] = read_priced(st, 1);
    }
    st.reset();
  }

  records::SpecifiedValueSummary out;
  const Priced none;
  for (const size_t i : products::list_order(conn, places)) {
    const Visible& v = visible[i];
    records::ProductSummary s;
    const bool has_row = v.chosen != kNone && priced[v.chosen].has_value();
    price_line(s, v.demand, has_row, has_row ? *priced[v.chosen] : none, v.pinned, project);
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
  for (auto& t : out.totals) records::apply_contingency(t, project.contingency_pct, project.vat_rate_pct);
  return out;
}

records::SpecifiedValueSummary specified_value(db::Connection& conn) { return specified_value(conn, "", {}); }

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
