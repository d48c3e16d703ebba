#pragma once
// Reusing catalogue entries in the open project: a product master becomes a
// new product (its name, category, image and template, one alternative per
// live catalogue alternative), a catalogue alternative a new alternative of
// an existing product. Each new alternative is pre-filled from its
// snapshot, given the entry's image at gallery position 0 and stamped with
// the entry's id; the entry's usage in this project and room is recorded,
// and its price for this project seeded from the snapshot when the project
// has none yet.
//
// Everything is read from the library first (masters, children, image
// bytes), then the project is written in one write, so a failure leaves no
// half-built product; the library's usage and price rows follow. When those
// fail (other than by a sign-out meanwhile, which only skips them) the new
// product or alternative is deleted again. A product reuse that fails once
// its product is created logs "[library] reuse: product assembly failed for
// new product ID, ..." before the product goes; the master's category is
// checked (and a correction logged) only once the product is created.
#include <string>

#include "dispatch/write.h"
#include "records/alternatives.h"
#include "records/products.h"

namespace mosk::library::catalog {

// AppError Invalid "catalog asset not found: ID", "asset ID is a 'KIND'
// catalog asset, not a product", "library image not found: HASH",
// "alternative name cannot be empty", the product creation's own errors,
// Json for a child whose snapshot does not read. A dismissed child is left
// out; an image that does not decode is left off (logged).
records::Product reuse_product(dispatch::Ctx& ctx, const std::string& master_id);

// As above for one catalogue alternative ("..., not an alternative") on the
// live product `target_product_id` ("product not found: ID"). Returns the
// new alternative as the product's list gives it.
records::Alternative reuse_alternative(dispatch::Ctx& ctx, const std::string& master_id,
                                       const std::string& target_product_id);

}  // namespace mosk::library::catalog
