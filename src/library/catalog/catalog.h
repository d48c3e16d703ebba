#pragma once
// The catalogue: the user's product masters (filed_assets of kind 'product')
// with their alternatives (kind 'alternative', linked by
// library_product_alt), where they are used (asset_usage) and their dated
// prices (asset_prices, one row per edit, per project or for every project).
// Project rows filed from or reused out of the catalogue carry the asset's
// id in library_asset_id; that is how an edit here reaches the open project.
//
// Operations that touch both stores take one store's lock at a time, never
// both: the library is written (and committed) first, then the project. No
// project-side write of the catalogue makes change-log rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/value.h"
#include "records/filed.h"
#include "records/price_scope.h"
#include "records/replies.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::library::catalog {

struct CatalogUsedIn {
  std::string project_id;
  std::string project_name;
  std::optional<std::string> room_label;
  bool operator==(const CatalogUsedIn&) const = default;
};
inline auto json_record(json::Tag<CatalogUsedIn>) {
  using R = CatalogUsedIn;
  return json::record<R>("CatalogUsedIn",
      json::field("projectId", &R::project_id),
      json::field("projectName", &R::project_name),
      json::field("roomLabel", &R::room_label));
}

struct CatalogAlternativeUsage {
  std::string id;
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<double> qty;
  std::optional<std::string> unit;
  std::optional<std::string> currency;
  std::optional<std::string> image_hash;
  std::optional<double> price;
  bool operator==(const CatalogAlternativeUsage&) const = default;
};
inline auto json_record(json::Tag<CatalogAlternativeUsage>) {
  using R = CatalogAlternativeUsage;
  return json::record<R>("CatalogAlternativeUsage",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("manufacturer", &R::manufacturer),
      json::field("qty", &R::qty),
      json::field("unit", &R::unit),
      json::field("currency", &R::currency),
      json::field("imageHash", &R::image_hash),
      json::field("price", &R::price));
}

struct CatalogProductUsage {
  std::string id;
  std::string name;
  std::optional<std::string> category;
  std::optional<std::string> image_hash;
  int64_t alt_count = 0;
  std::vector<CatalogUsedIn> used_in;
  std::vector<CatalogAlternativeUsage> alternatives;
  bool operator==(const CatalogProductUsage&) const = default;
};
inline auto json_record(json::Tag<CatalogProductUsage>) {
  using R = CatalogProductUsage;
  return json::record<R>("CatalogProductUsage",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("category", &R::category),
      json::field("imageHash", &R::image_hash),
      json::field("altCount", &R::alt_count),
      json::field("usedIn", &R::used_in),
      json::field("alternatives", &R::alternatives));
}

// The open project's id and name (its one live `project` row).
struct ProjectIdentity {
  std::string id;
  std::string name;
};
std::optional<ProjectIdentity> read_identity(db::Connection& project);
// The same under the project lock; none for any failure (no project open
// included).
std::optional<ProjectIdentity> project_identity(dispatch::Ctx& ctx);

// The room a product's catalogue usage is tagged with: its live space's
// name, else its free-text room; none for no live product or neither.
std::optional<std::string> product_room_label(db::Connection& project, std::string_view product_id);

// "asset_" and a new UUID.
std::string new_asset_id();

// One usage row per (asset, project, room label), an absent label equal to
// an absent one: a new row, or the existing one's last_used_at and
// project_name refreshed.
void upsert_asset_usage(db::Connection& library, std::string_view asset_id, const ProjectIdentity& project,
                        const std::optional<std::string>& room_label, std::string_view now);

// True when the project already has a price row for the asset.
bool project_price_exists(db::Connection& library, std::string_view asset_id, std::string_view project_id);
// Appends a price row for the project (effective and created now).
void insert_project_price(db::Connection& library, std::string_view asset_id,
                          const std::optional<std::string>& project_id, double value, std::string_view currency,
                          std::string_view now);

// The price of an asset in a project: the newest row of that project (by
// effective_date, then created_at), else the newest row for every project;
// without a project only the latter. The currency is that row's own.
struct ResolvedPrice {
  double value = 0;
  std::string currency;
};
std::optional<ResolvedPrice> resolve_asset_price(db::Connection& library, std::string_view asset_id,
                                                 const std::optional<std::string>& project_id);

// Every live product master by name (ASCII letters in any case), each with
// its live alternatives in link order and their prices in `project_id`, and
// the distinct (project, room) pairs where it or one of them is used. An
// alternative whose data does not read is listed with manufacturer, qty,
// unit and currency null.
std::vector<library::catalog::CatalogProductUsage> list_catalog(db::Connection& library,
                                                                const std::optional<std::string>& project_id);
// The `library_catalog_list` reply.
Json listing_reply(const std::optional<std::string>& project_id, bool library_open,
                   const std::vector<library::catalog::CatalogProductUsage>& products);

// `catalog_update_text_field`: checks (field in the closed list, a category
// a controlled value, a name not blank), then the master in one library
// write, then the stamped rows of the open project in one project write.
// With no project open the master edit alone is the result; a mirror that
// fails otherwise is logged as CRITICAL and is the error (the master edit
// stands).
records::CatalogTextEdit update_text_field(dispatch::Ctx& ctx, const std::string& asset_id, const std::string& field,
                                           const std::optional<std::string>& value);

// `catalog_update_price`: checks (scope, currency, value), appends a price
// row, resolves the price that now applies and mirrors it, with its row's
// currency, into the stamped alternatives of the project it was resolved
// for (another file opened meanwhile is refused, none open is
// NoProjectOpen). A mirror that fails deletes the appended row again
// (CRITICAL lines) and is the error.
records::CatalogPriceEdit update_price(dispatch::Ctx& ctx, const std::string& asset_id, double value,
                                       const std::string& currency, const std::string& scope);

// After a project change of an alternative's unit_price or currency: its
// stamped asset's price row for this project takes the new value (the
// newest one is updated in place, else one is added). Nothing while signed
// out, for an unstamped alternative, a NULL price or no project identity.
void mirror_alternative_price(dispatch::Ctx& ctx, std::string_view alt_id);

// A currency trimmed and upper-cased, refused unless three ASCII letters.
std::string normalize_currency(const std::string& currency);

// The display text of any error a catalogue step throws.
std::string error_text(const std::exception& e);
// True for AppError NoProjectOpen (no project, or signed out).
bool is_no_project_open(const std::exception& e);

// A price as log lines show it: Some(100.0), Some(1e16), None.
std::string debug_price(const std::optional<double>& value);

}  // namespace mosk::library::catalog

// Read and written once, in library/catalog/catalog.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::library::catalog::CatalogUsedIn)
MOSK_JSON_RECORD_EXTERN(mosk::library::catalog::CatalogAlternativeUsage)
MOSK_JSON_RECORD_EXTERN(mosk::library::catalog::CatalogProductUsage)
