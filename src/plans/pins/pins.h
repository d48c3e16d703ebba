#pragma once
// Plan pins: a product placed on one page of one drawing in one version,
// standing for `count` items of it. Pins are never shared between versions.
// The geometry is the caller's JSON text (fractions of the page raster),
// stored exactly as sent and never parsed here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::plans::pins {

struct PlanPin {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  int64_t page_index = 0;
  std::string product_id;
  std::string geometry_type;
  std::string geometry;
  int64_t count = 0;
  bool needs_verify = false;
  std::optional<std::string> label;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PlanPin&) const = default;
};
inline auto json_record(json::Tag<PlanPin>) {
  using R = PlanPin;
  return json::record<R>("PlanPin",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("productId", &R::product_id),
      json::field("geometryType", &R::geometry_type),
      json::field("geometry", &R::geometry),
      json::field("count", &R::count),
      json::field("needsVerify", &R::needs_verify),
      json::field("label", &R::label),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

struct NewPin {
  std::string version_id, drawing_id;
  int64_t page_index = 0;
  std::string product_id;
  std::string geometry;
  std::optional<std::string> geometry_type;  // none: "point"
  std::optional<int64_t> count;              // none: 1
  std::optional<std::string> label;          // stored as given
};

// Checks in this order, the first failure winning: geometry type exactly
// "point", "area" or "linear" (AppError Invalid "unknown geometry_type: X"),
// "page_index must be >= 0", "count must be >= 1", "geometry cannot be
// empty" (blank once trimmed). Then inserts (needs_verify 0) and logs
// "insert". A version, drawing or product id of no row fails on the foreign
// key; deleted ones are accepted.
PlanPin create_pin(dispatch::Write& w, const NewPin& pin);

// Replaces the geometry and clears needs_verify; logs field "geometry" with
// the old and new texts. AppError Invalid "plan pin not found: ID" when no
// row has the id (checked before the geometry); a deleted pin fails at the
// re-read (db::NoRowsError), which rolls the write back.
PlanPin move_pin(dispatch::Write& w, std::string_view id, std::string_view geometry);

// Sets the count (needs_verify untouched); logs field "count" with the old
// and new counts as decimal text. Lookup and failures as move_pin, then
// "count must be >= 1".
PlanPin set_pin_count(dispatch::Write& w, std::string_view id, int64_t count);

// Stamps the pin deleted (again, when it was) and logs "delete", whether or
// not a row has the id.
void delete_pin(dispatch::Write& w, std::string_view id);

// One live pin; db::NoRowsError when there is none.
PlanPin get_pin(db::Connection& conn, std::string_view id);

// The live pins of a drawing in a version, on one page or (none) on every
// page, by page, then created_at.
std::vector<PlanPin> list_pins(db::Connection& conn, std::string_view version_id, std::string_view drawing_id,
                               std::optional<int64_t> page_index);
// A product's live pins in a version, by drawing id, page, created_at.
std::vector<PlanPin> pins_for_product(db::Connection& conn, std::string_view version_id,
                                      std::string_view product_id);
// Each product with a live pin in the version, once, in no promised order.
std::vector<std::string> placed_product_ids(db::Connection& conn, std::string_view version_id);

}  // namespace mosk::plans::pins

// Read and written once, in plans/pins/pins.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::plans::pins::PlanPin)
