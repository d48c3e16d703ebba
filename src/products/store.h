#pragma once
// The `products` table: the row reader every product read goes through, the
// one-product and list reads, the visible-product rule, and the checks that
// product commands start with. Runs on the caller's connection, inside its
// lock and transaction; "live" means deleted_at IS NULL.
//
// A product row is read strictly: text columns must hold valid UTF-8 TEXT,
// number columns INTEGER or REAL, flags INTEGER; anything else (a required
// column NULL included) is a database error. Absent flags, waste, unit and
// quantity mode read as their column defaults.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/products.h"

namespace mosk::products {

// The statement of products::get_product: the 29 columns of one live product,
// in the order the product row reader expects; ?1 is the product id.
inline constexpr std::string_view kGetProductSql =
    "SELECT id, ref_code, name, category, room, position, status, image_hash, created_at, updated_at, "
    "demand_qty, demand_unit, waste_factor_pct, target_width, target_height, target_dim_unit, ai_summary, "
    "summary_edited, installation_pattern, goal_enabled, budget_goal_amount, budget_goal_basis, "
    "budget_goal_incl_vat, requirement_note, quantity_mode, or_equivalent, ceiling_height_mm, "
    "wallpaper_trim_mm, deduction_limit_m2 FROM products WHERE id = ?1 AND deleted_at IS NULL";

using records::Product;

inline constexpr std::string_view default_target_dim_unit = "mm";
inline constexpr std::string_view default_quantity_mode = "total";

// A product is visible when it is live and has no room (an empty room is a
// room) or is linked to a scheme that some room of the active presentation
// maps to; with no active presentation only room-less products are. An SQL
// condition over the unaliased `products` table. The links are reached by
// product (index sp_product: a product has a few links, a presentation maps
// many rooms); the unary + keeps the planner from probing the link key once
// per mapped scheme instead.
inline constexpr std::string_view kVisibleProductSql =
    "products.deleted_at IS NULL AND (products.room IS NULL OR EXISTS ("
    "SELECT 1 FROM scheme_products sp WHERE sp.product_id = products.id AND +sp.scheme_id IN ("
    "SELECT pr.scheme_id FROM presentation_rooms pr "
    "WHERE pr.presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id'))))";

// Reads the 29 columns of kGetProductSql's select list (above), in that
// order, from the current row of `st`.
Product map_product_row(const db::Statement& st);
// The live product; db::NoRowsError when there is none.
Product get_product(db::Connection& conn, std::string_view id);

// By position, then created_at: the visible products / every live product.
std::vector<Product> list_visible(db::Connection& conn);
std::vector<Product> list_all(db::Connection& conn);
// The ids of the visible products, in no order.
std::vector<std::string> visible_ids(db::Connection& conn);
// The statements behind the two lists, for plan checks and benchmarks.
const std::string& list_visible_sql();
const std::string& list_all_sql();

bool is_live(db::Connection& conn, std::string_view id);
// AppError Invalid "product not found: ID" unless the product is live.
void require_live(db::Connection& conn, std::string_view id);

}  // namespace mosk::products
