#pragma once
// The effective scheme of a product: the scheme in which its chosen
// alternative counts at this moment. The first of:
//  1. the scheme the active presentation (`meta` "active_presentation_id")
//     maps the product's room to, byte for byte, linked or not, live or not;
//  2. a live scheme the product is linked to (for a product with a room, only
//     schemes the active presentation maps some room to): mapped ones first,
//     then links with a chosen alternative, then the oldest link, then the
//     smallest scheme id;
//  3. none.
// The rule is one SQL expression over a `products` row aliased `p`, spliced
// into every query that needs it, so every place computes the same scheme.
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::schemes {

inline constexpr std::string_view kEffectiveSchemeSql =
    "COALESCE("
    "(SELECT pr.scheme_id FROM presentation_rooms pr "
    "WHERE pr.presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id') "
    "AND pr.room = p.room), "
    "(SELECT sp.scheme_id FROM scheme_products sp JOIN schemes s ON s.id = sp.scheme_id AND s.deleted_at IS NULL "
    "LEFT JOIN (SELECT DISTINCT scheme_id FROM presentation_rooms "
    "WHERE presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id')) m "
    "ON m.scheme_id = sp.scheme_id "
    "WHERE sp.product_id = p.id AND (p.room IS NULL OR m.scheme_id IS NOT NULL) "
    "ORDER BY m.scheme_id IS NULL, sp.chosen_alt_id IS NULL, sp.created_at, sp.scheme_id LIMIT 1))";

// The product's effective scheme, whether or not the product is live; none
// for an unknown product or when nothing qualifies.
std::optional<std::string> effective_scheme_for_product(db::Connection& conn, std::string_view product_id);

// meta "active_presentation_id": the presentation whose room mappings decide
// effective schemes.
std::string query_active_presentation_id(db::Connection& conn);

}  // namespace mosk::schemes
