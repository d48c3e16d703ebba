#pragma once
// The per-field update of a product: one column of a closed list of 24,
// its value checked and normalised per field, the product's updated_at, and
// one change-log row ('update', the field, the old value read with the
// column's type, the new value as the caller sent it). Also called by the
// library once per field, each call in its own dispatch::write.
//
// A change of room also moves the product: its room space, a room-prefixed
// code for a purely numeric code (room codes on), a 'Default' scheme for a
// room without a live scheme, and its scheme link to the scheme the active
// presentation maps the new room to, carrying the chosen alternative.
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/write.h"
#include "json/value.h"
#include "products/store.h"

namespace mosk::products::field_update {

// True for the 24 updatable fields, compared exactly.
bool is_updatable_field(std::string_view field);
// AppError Invalid "field 'FIELD' is not updatable on products" unless it is.
void require_updatable_field(std::string_view field);

// Checks the field first (nothing is read for an unlisted one), then that
// the product is live (AppError Invalid "product not found: ID"), then the
// value (AppError Invalid with the field's text); returns the product.
Product update_product_field(dispatch::Write& w, std::string_view product_id, std::string_view field,
                             const Json& value);

// Moves the product's link from its old room's schemes (the old room's,
// absent equal to absent, and the old effective scheme) to the scheme the
// active presentation maps `new_room` to, carrying a chosen alternative
// (the old effective scheme's first, then the old room's mapped scheme's,
// then any). Nothing without an active presentation or a mapping.
void relink_schemes_for_room(db::Connection& conn, std::string_view product_id,
                             const std::optional<std::string>& old_room, std::string_view new_room,
                             const std::optional<std::string>& old_effective_scheme, std::string_view now);

}  // namespace mosk::products::field_update
