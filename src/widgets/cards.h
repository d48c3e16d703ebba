#pragma once
// Product and alternative cards: frozen snapshots of one product as seen in
// a scheme, or of one alternative framed by its product. Builders read only,
// on the caller's connection under its lock; `now` is the snapshot time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/snapshots.h"

namespace mosk::widgets {

namespace product {
// None when the product does not exist or is soft-deleted. The scheme is the
// requested one when the product is in it, else the product's effective
// scheme, else the requested id as given (even empty).
std::optional<records::ProductCardSnapshot> snapshot(db::Connection& conn, const std::string& product_id,
                                                     const std::string& scheme_id, const std::string& now);

// The ids of `ids` that name no live product, in the given order, repeats
// kept: one statement for the whole list.
std::vector<std::string> gone_ids(db::Connection& conn, const std::vector<std::string>& ids);
}  // namespace product

namespace alternative {
// None when the alternative or its product does not exist or is
// soft-deleted.
std::optional<records::AlternativeCardSnapshot> snapshot(db::Connection& conn, const std::string& alt_id,
                                                         const std::string& now);
}  // namespace alternative

}  // namespace mosk::widgets
