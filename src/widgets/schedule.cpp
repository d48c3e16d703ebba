/*
 * Builds the schedule snapshot: it reads the pins and project rates once, then the products of the
 * scope in position order, and turns each into a priced row with make_row. The scopes differ in
 * how the choice is found: the project scope works out a scheme per product and keeps products
 * without a choice, while the room scope uses the one scheme it is given and drops them. Products
 * are collected into a vector first, so the queries made for each row run after the product
 * statement has ended.
 */
#include "widgets/schedule.h"

#include <unordered_map>
#include <vector>

#include "products/quantities.h"
#include "widgets/reads.h"
#include "schemes/effective_scheme.h"

namespace mosk::widgets::schedule_widget {

namespace {

struct Rates {
  double vat_pct = 0;
  double markup_pct = 0;
};

// A scope's display name; any failure (no row included) gives the reference.
std::string name_or_ref(db::Connection& conn, std::string_view sql, const std::string& ref) {
  try {
    auto st = conn.prepare(sql);
    st.bind(1, ref);
    if (st.step()) return st.get_text(0);
  } catch (const db::SqliteError&) {
  }
  return ref;
}

// The products `sql` selects, read whole before any is processed; a row
// whose values do not convert is left out.
template <class... A>
std::vector<ProductRow> read_products(db::Connection& conn, const std::string& sql, const A&... args) {
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  std::vector<ProductRow> out;
  while (st.step()) {
    try {
      out.push_back(product_from_row(st));
    } catch (const db::ColumnTypeError&) {
    }
  }
  return out;
}

// Lowest position wins among the room's live schemes; none when it has no live scheme.
std::optional<std::string> first_scheme_of_room(db::Connection& conn, const std::string& room) {
  return conn.query_opt_text(
      "SELECT id FROM schemes WHERE room = ?1 AND deleted_at IS NULL ORDER BY position ASC LIMIT 1", room);
}

// Copies the product's own columns, then fills the priced part only when `chosen_id` names an
// alternative that read_live_alternative finds. Otherwise those fields keep their defaults and the
// row is still returned.
records::ScheduleRow make_row(db::Connection& conn, const ProductRow& p, const quantities::EffectiveDemand& demand,
                              const std::optional<std::string>& chosen_id, const Rates& rates) {
  records::ScheduleRow row;
  row.id = p.id;
  row.ref_code = p.ref_code;
  row.name = p.name;
  row.category = p.category;
  row.room = p.room;
  row.status = p.status;
  if (chosen_id)
    if (auto alt = read_live_alternative(conn, *chosen_id)) {
      auto wall = conn.prepare("SELECT ceiling_height_mm, wallpaper_trim_mm FROM products WHERE id = ?1");
      wall.bind(1, p.id);
      // A missing product row here ends the whole snapshot instead of skipping the product.
      if (!wall.step()) throw db::NoRowsError();
      const auto waste = quantities::roll_waste_pct(alt->waste_pct_override, p.waste_factor_pct,
                                                    alt->pattern_repeat_mm, alt->pattern_match_type, alt->height_mm,
                                                    wall.get_opt_double(0), wall.get_opt_double(1));
      wall.reset();
      // An override replaces the project rate even when it is 0, because value_or falls back only
      // when there is none: with a project VAT of 25, an override of 0 gives 0 and no override
      // gives 25.
      const auto line = quantities::compute_line({
          .demand_qty = demand.qty,
          .demand_unit = demand.unit,
          .waste_pct = waste.waste_pct,
          .coverage = alt->facts.coverage_per_unit,
          .coverage_unit = alt->facts.coverage_unit,
          .unit_price = alt->facts.unit_price,
          .qty = alt->facts.qty,
          .units_override = alt->units_to_buy_override,
          .markup_pct = alt->markup_pct_override.value_or(rates.markup_pct),
          .vat_pct = alt->vat_rate_pct_override.value_or(rates.vat_pct),
      });
      row.chosen_alt = alt->facts;
      row.source_url = alt->source_url;
      row.line_total = line.line_total;
      row.units_to_buy = line.units_to_buy;
    }
  // Runs with or without a live alternative, so the image does not depend on the row having a
  // price.
  row.image_hash = product_image(conn, chosen_id, p.id, p.image_hash);
  return row;
}

}  // namespace

records::WidgetScheduleSnapshot snapshot(db::Connection& conn, const std::string& scope_ref,
                                         const std::string& scope_text, const std::string& now) {
  const auto pins = plans::pins::pinned_quantities_for_active_version(conn);
  Rates rates;
  {
    auto st = conn.prepare("SELECT vat_rate_pct, markup_pct FROM project LIMIT 1");
    if (!st.step()) throw db::NoRowsError();
    rates = {st.get_double(0), st.get_double(1)};
  }

  records::WidgetScheduleSnapshot out;
  out.scheme_id = scope_ref;
  out.snapshot_at = now;
  const std::string product_sql = "SELECT " + std::string(kProductColumns) + " FROM products WHERE deleted_at IS NULL";
  auto demand_of = [&](const ProductRow& p) {
    return quantities::effective_demand(p.demand_qty, p.demand_unit, pins_of(pins, p.id));
  };

  if (scope_text == "project") {
    out.scope = records::ScopeProject{};
    out.scheme_name = name_or_ref(conn, "SELECT name FROM presentations WHERE id = ?1", scope_ref);
    std::unordered_map<std::string, std::string> room_map;
    {
      auto st = conn.prepare("SELECT room, scheme_id FROM presentation_rooms WHERE presentation_id = ?1");
      st.bind(1, scope_ref);
      while (st.step()) {
        try {
          // emplace keeps the first scheme read for a room; a second row for the same room changes
          // nothing.
          room_map.emplace(st.get_text(0), st.get_text(1));
        } catch (const db::ColumnTypeError&) {
        }
      }
    }
    const auto products = read_products(conn, product_sql + " ORDER BY position ASC");
    out.snapshot_data.reserve(products.size());
    for (const auto& p : products) {
      std::optional<std::string> scheme;
      // A product without a room takes its effective scheme; one with a room takes the
      // presentation's mapping, or the room's first live scheme when the room is not mapped.
      if (!p.room) {
        scheme = schemes::effective_scheme_for_product(conn, p.id);
      } else if (auto it = room_map.find(*p.room); it != room_map.end()) {
        scheme = it->second;
      } else {
        scheme = first_scheme_of_room(conn, *p.room);
      }
      // Stays empty without a scheme, without a link, or with a link that has no choice; the
      // product is listed in each case.
      std::optional<std::string> chosen_id;
      if (scheme)
        if (auto link = scheme_link(conn, p.id, *scheme)) chosen_id = *link;
      out.snapshot_data.push_back(make_row(conn, p, demand_of(p), chosen_id, rates));
    }
  } else {
    out.scope = records::ScopeRoom{scope_text};
    out.scheme_name = name_or_ref(conn, "SELECT name FROM schemes WHERE id = ?1", scope_ref);
    const auto products = read_products(conn, product_sql + " AND room = ?1 ORDER BY position ASC", scope_text);
    out.snapshot_data.reserve(products.size());
    for (const auto& p : products) {
      auto link = scheme_link(conn, p.id, scope_ref);
      // The outer optional is empty without a link, the inner one without a choice. A choice whose
      // alternative is no longer live passes this test and gives a row without a price.
      if (!link || !*link) continue;
      out.snapshot_data.push_back(make_row(conn, p, demand_of(p), *link, rates));
    }
  }
  return out;
}

}  // namespace mosk::widgets::schedule_widget
