#pragma once
// Small read queries on the open project that several areas share. Each runs
// on the caller's connection (inside its with_conn call and transaction, if
// any). The single-row ones throw db::NoRowsError when nothing matches and
// leave it to the caller to decide what a missing row means; "live" rows are
// those whose deleted_at is NULL.
#include <cstdint>
#include <string>
#include <string_view>

#include "project/project_records.h"
#include "db/sqlite.h"
#include "records/rows.h"

namespace mosk::project {

// The first live `project` row.
Project read_project(db::Connection& conn);
// The meta summary: missing keys read as "" (or 0); a schema_version that is
// not a signed 32-bit decimal reads as 0; a later duplicate key wins.
ProjectMeta read_project_meta(db::Connection& conn);

}  // namespace mosk::project

namespace mosk::presentations {
std::string query_active_presentation_id(db::Connection& conn);
// By position, then created_at.
std::string query_first_presentation_id(db::Connection& conn);
// The scheme of the presentation's earliest room mapping.
std::string query_first_room_scheme(db::Connection& conn, std::string_view presentation_id);

using records::PresentationRoom;
PresentationRoom query_presentation_room(db::Connection& conn, std::string_view presentation_id,
                                         std::string_view room);
}  // namespace mosk::presentations

namespace mosk::schemes {
std::string query_active_scheme_id(db::Connection& conn);
// By position, then created_at.
std::string query_first_scheme_id(db::Connection& conn);
// Another live scheme of the same room, never `skip_id`.
std::string query_other_room_scheme(db::Connection& conn, std::string_view room, std::string_view skip_id);
}  // namespace mosk::schemes

namespace mosk::versions {
std::string query_active_version_id(db::Connection& conn);
// The live version with the smallest ordinal.
std::string query_first_version_id(db::Connection& conn);
}  // namespace mosk::versions

namespace mosk::tasks::items {
// The largest position of a live top-level task of the list; 0.0 for none.
double query_max_top_level_position(db::Connection& conn, std::string_view list_id);
}  // namespace mosk::tasks::items

namespace mosk::boards {
// The smallest / largest z_index of the live top-level items of a board's
// layer; 0 for none.
int64_t query_min_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id);
int64_t query_max_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id);
}  // namespace mosk::boards

namespace mosk::products {
// The statement of products::get_product: the 29 columns of one live product,
// in the order the product row reader expects; ?1 is the product id. The
// reader itself belongs to the products area.
inline constexpr std::string_view kGetProductSql =
    "SELECT id, ref_code, name, category, room, position, status, image_hash, created_at, updated_at, "
    "demand_qty, demand_unit, waste_factor_pct, target_width, target_height, target_dim_unit, ai_summary, "
    "summary_edited, installation_pattern, goal_enabled, budget_goal_amount, budget_goal_basis, "
    "budget_goal_incl_vat, requirement_note, quantity_mode, or_equivalent, ceiling_height_mm, "
    "wallpaper_trim_mm, deduction_limit_m2 FROM products WHERE id = ?1 AND deleted_at IS NULL";
}  // namespace mosk::products
