#pragma once
// A product's links to schemes (`scheme_products`): including it in one
// more scheme, taking it out of one, taking it out of the scheme its room has
// in the active presentation, and the schemes that hold it. Runs inside the
// caller's dispatch::write; the change-log rows carry the scheme id as plain
// text ('include' / 'exclude').
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "products/store.h"

namespace mosk::products::linking {

// Links the live product to the live scheme after the scheme's last link
// (deleted products' links count). AppError Invalid "product not found: ID",
// "target scheme not found: ID", "product is already included in scheme ID".
Product link_product(dispatch::Write& w, std::string_view product_id, std::string_view scheme_id);

// Removes the link if there is one, and logs the exclusion either way.
// AppError Invalid "product not found: ID" for a product that is not live.
void unlink_from_scheme(dispatch::Write& w, std::string_view product_id, std::string_view scheme_id);

// Removes the link to the scheme the active presentation maps the product's
// room to (nothing for a room-less product or an unmapped room); the project
// counts as changed either way.
Product unlink_product(dispatch::Write& w, std::string_view product_id);

// The schemes linked to the product, deleted ones too, in table order; empty
// for an unknown or deleted product.
std::vector<std::string> product_schemes(db::Connection& conn, std::string_view product_id);

}  // namespace mosk::products::linking
