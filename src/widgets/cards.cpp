/*
 * Builds the frozen cards from live database rows and reports which product ids no longer have
 * one. In product::snapshot the scheme decides the chosen alternative, which in turn is the first
 * source tried for the image. alternative::snapshot starts from its product's card and replaces
 * the alternative and, where it has one of its own, the image. A missing or soft-deleted subject
 * gives none rather than an error.
 */
#include "widgets/cards.h"

#include <unordered_set>

#include "products/quantities.h"
#include "widgets/reads.h"
#include "schemes/effective_scheme.h"

namespace mosk::widgets {

namespace {

// The card form of an alternative: its facts with what it is sold as, its
// units override, its waste and its markup.
records::ChosenAltSnapshot card_alt(db::Connection& conn, const std::string& alt_id, const AlternativeRow& alt) {
  records::ChosenAltSnapshot s = alt.facts;
  s.sold_as = alt.sold_as;
  if (alt.units_to_buy_override) s.units_to_buy_override = static_cast<double>(*alt.units_to_buy_override);
  // The card carries the waste and markup that apply after all fallbacks, not the raw overrides of
  // the row.
  const auto wm = waste_and_markup(conn, alt_id);
  s.waste_pct = wm.waste_pct;
  s.markup_pct = wm.markup_pct;
  return s;
}

}  // namespace

namespace product {

std::optional<records::ProductCardSnapshot> snapshot(db::Connection& conn, const std::string& product_id,
                                                     const std::string& scheme_id, const std::string& now) {
  auto row = read_live_product(conn, product_id);
  if (!row) return std::nullopt;
  const int64_t pins = pins_of(plans::pins::pinned_quantities_for_active_version(conn), product_id);
  const auto demand = quantities::effective_demand(row->demand_qty, row->demand_unit, pins);

  std::string resolved = scheme_id;
  auto link = scheme_link(conn, product_id, scheme_id);
  // Only the outer optional is tested: a product that is in the requested scheme with nothing
  // chosen keeps that scheme and shows no alternative, instead of falling back.
  if (!link)
    if (auto effective = schemes::effective_scheme_for_product(conn, product_id)) {
      resolved = *effective;
      link = scheme_link(conn, product_id, resolved);
    }

  records::ProductCardSnapshot card;
  card.product_id = product_id;
  card.scheme_id = resolved;
  card.snapshot_at = now;
  auto& d = card.snapshot_data;
  d.ref_code = row->ref_code;
  d.name = row->name;
  d.category = row->category;
  d.room = row->room;
  d.status = row->status;
  d.scheme_name = conn.query_opt_text("SELECT name FROM schemes WHERE id = ?1 AND deleted_at IS NULL", resolved);

  const std::optional<std::string> chosen_id = link ? *link : std::nullopt;
  // A chosen alternative that has been soft-deleted leaves chosen_alt unset, though its id still
  // goes to the image lookup.
  if (chosen_id)
    if (auto alt = read_live_alternative(conn, *chosen_id)) d.chosen_alt = card_alt(conn, *chosen_id, *alt);
  d.image_hash = product_image(conn, chosen_id, product_id, row->image_hash);
  d.demand_qty = demand.qty;
  d.demand_unit = demand.unit;
  d.waste_factor_pct = row->waste_factor_pct;
  d.demand_is_pin_derived = demand.is_pin_derived;
  return card;
}

std::vector<std::string> gone_ids(db::Connection& conn, const std::vector<std::string>& ids) {
  std::string sql = "SELECT id FROM products WHERE id IN (";
  // Each list length gives its own SQL text: three ids make "IN (?1,?2,?3)". An empty list makes
  // "IN ()", which SQLite accepts and which matches no row.
  for (size_t i = 0; i < ids.size(); ++i) sql += (i ? ",?" : "?") + std::to_string(i + 1);
  sql += ") AND deleted_at IS NULL";
  auto st = conn.prepare_uncached(sql);
  for (size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  // A failure while stepping is the caller's error: reporting live products
  // as gone would mark their cards wrongly.
  std::unordered_set<std::string> live;
  while (st.step()) {
    // An id stored as another type is passed over instead of being read as text, and so does not
    // count as live.
    if (st.column_type(0) == SQLITE_TEXT) live.insert(st.get_text(0));
  }
  std::vector<std::string> gone;
  for (const auto& id : ids)
    if (!live.contains(id)) gone.push_back(id);
  return gone;
}

}  // namespace product

namespace alternative {

std::optional<records::AlternativeCardSnapshot> snapshot(db::Connection& conn, const std::string& alt_id,
                                                         const std::string& now) {
  auto alt = read_live_alternative(conn, alt_id);
  if (!alt) return std::nullopt;
  auto card = product::snapshot(conn, alt->product_id, "", now);
  if (!card) return std::nullopt;
  records::AlternativeCardSnapshot out;
  out.alt_id = alt_id;
  out.product_id = alt->product_id;
  out.scheme_id = card->scheme_id;
  out.snapshot_at = now;
  out.snapshot_data = std::move(card->snapshot_data);
  // Without an image of its own the alternative keeps the one the product card found, which may
  // belong to another alternative.
  if (auto image = first_alt_image(conn, alt_id)) out.snapshot_data.image_hash = image;
  out.snapshot_data.chosen_alt = card_alt(conn, alt_id, *alt);
  return out;
}

}  // namespace alternative

}  // namespace mosk::widgets
