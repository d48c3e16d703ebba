#pragma once
// The reads the widget snapshots share: the product and alternative rows,
// the plan-pin sums of the active version, a product's effective scheme, its
// scheme link, the waste and markup of an alternative and the image a widget
// shows for a product. Each runs on the caller's connection under its lock
// and throws db::SqliteError (db::ColumnTypeError for a value of the wrong
// storage type; an integer reads wherever a real is read).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sqlite.h"
#include "records/snapshots.h"

namespace mosk::widgets {

struct ProductRow {
  std::string id;
  std::optional<std::string> ref_code;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> room;
  std::string status;
  std::optional<std::string> image_hash;
  std::optional<double> demand_qty;
  std::optional<std::string> demand_unit;
  double waste_factor_pct = 0;
};
// The product columns in ProductRow order, for "SELECT " + kProductColumns.
extern const std::string_view kProductColumns;
ProductRow product_from_row(const db::Statement& st);
// The live product, or none.
std::optional<ProductRow> read_live_product(db::Connection& conn, std::string_view product_id);

struct AlternativeRow {
  std::string product_id;
  // name, manufacturer, model, unit price, currency, qty, unit and coverage;
  // the other members stay none.
  records::ChosenAltSnapshot facts;
  std::optional<std::string> source_url;
  std::optional<std::string> sold_as;
  std::optional<int64_t> units_to_buy_override;
  std::optional<double> vat_rate_pct_override;
  std::optional<double> markup_pct_override;
  std::optional<double> pattern_repeat_mm;
  std::optional<std::string> pattern_match_type;
  std::optional<double> height_mm;  // the roll length of roll goods
  std::optional<double> waste_pct_override;
};
// The live alternative, or none.
std::optional<AlternativeRow> read_live_alternative(db::Connection& conn, std::string_view alt_id);

// Product id → summed count of the live pins of the active version; empty
// when no version is active.
std::unordered_map<std::string, int64_t> active_version_pin_counts(db::Connection& conn);
inline int64_t pins_of(const std::unordered_map<std::string, int64_t>& pins, const std::string& product_id) {
  auto it = pins.find(product_id);
  return it == pins.end() ? 0 : it->second;
}

// The product's link to the scheme: none without one; else its chosen
// alternative id, none when not set.
std::optional<std::optional<std::string>> scheme_link(db::Connection& conn, std::string_view product_id,
                                                      std::string_view scheme_id);

struct WasteAndMarkup {
  double waste_pct = 0;
  double markup_pct = 0;
};
// The alternative's waste (its override, the roll-goods waste, else the
// product's waste factor) and markup (its override, else the project's, else
// 0), whether the alternative is live or not. db::NoRowsError for an id that
// names no alternative.
WasteAndMarkup waste_and_markup(db::Connection& conn, std::string_view alt_id);

// The first image of an alternative by position, or none.
std::optional<std::string> first_alt_image(db::Connection& conn, std::string_view alt_id);
// The image a widget shows for a product: the chosen alternative's first
// image (live or not), else the first image of the product's live
// alternatives by their position, else the product's own image.
std::optional<std::string> product_image(db::Connection& conn, const std::optional<std::string>& chosen_alt_id,
                                         std::string_view product_id, const std::optional<std::string>& own_image);

}  // namespace mosk::widgets
