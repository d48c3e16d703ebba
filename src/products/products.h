#pragma once
// Products: creation (with its reference code and first scheme link),
// renaming, soft deletion and the reorder of the visible list. Each runs
// inside the caller's dispatch::write and logs its change there.
//
// Creation, for the product commands and the library's reuse of a filed
// product alike:
//   dispatch::write(ctx, [&](dispatch::Write& w) { return create_product(w, name, image_hash, room); });
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "products/store.h"

namespace mosk::products {

// A new product named `name` (already trimmed, not blank). A room that trims
// to nothing is no room. With a room: its room space (made when missing),
// the scheme the active presentation maps the room to, or a new 'Default'
// scheme mapped there; without a room or an active presentation: the active
// (else the first) live scheme, db::NoRowsError when there is none. It goes
// after the target scheme's live products, with a code from the project's
// format (room-prefixed with a room).
Product create_product(dispatch::Write& w, std::string_view name, const std::optional<std::string>& image_hash,
                       const std::optional<std::string>& room);

// Renames the live product (db::NoRowsError when there is none); the same
// name again (byte for byte, after trimming) changes and logs nothing.
// AppError Invalid "product name cannot be empty" for a blank name.
Product rename_product(dispatch::Write& w, std::string_view id, std::string_view new_name);

// Soft-deletes the live product (AppError Invalid "product not found: ID"),
// removes its scheme links and soft-deletes its live plan pins.
void delete_product(dispatch::Write& w, std::string_view id);

// Numbers the visible products 1, 2, 3 ... in the order given (a repeated id
// ends at its last place); the ids must be exactly the visible set. Returns
// the visible list.
std::vector<Product> reorder_products(dispatch::Write& w, const std::vector<std::string>& ordered_ids);

}  // namespace mosk::products
