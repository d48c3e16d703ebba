#include "db/migrations/data_repairs/frozen.h"

#include <initializer_list>

#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::db::migrations::frozen {

namespace {

struct KeywordRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view slug;
};

const KeywordRow kKeywordRowsV36[] = {
    {{"tap", "faucet", "mixer", "sanitary fitting"}, "sanitary_fittings"},
    {{"sanitary", "toilet", "basin", "bath", "shower", "wc"}, "sanitaryware"},
    {{"tile", "stone"}, "tile_stone"},
    {{"floor", "parquet", "carpet", "wood_floor"}, "flooring"},
    {{"light", "lamp", "luminaire"}, "lighting"},
    {{"furniture", "ffe", "chair", "sofa", "table"}, "furniture_ffe"},
    {{"textile", "fabric", "upholster", "wallpaper", "curtain"}, "textiles_upholstery"},
    {{"hardware", "ironmonger", "hinge", "handle", "lock"}, "hardware_ironmongery"},
    {{"appliance"}, "appliances"},
    {{"door"}, "doors"},
    {{"joinery", "millwork", "cabinet", "lumber", "timber", "framing"}, "joinery_millwork"},
    {{"paint", "coating", "stain", "sealant", "wall_finish"}, "paint_wall_finishes"},
    {{"glaz", "window", "glass"}, "glazing"},
};

constexpr std::string_view kInsertLayer =
    "INSERT INTO byggesak_overlay_layers "
    "(id, attachment_id, name, position, visible, locked, printable, is_default, created_at, updated_at, updated_by) "
    "VALUES (?1, ?2, ?3, ?4, 1, 0, ?5, ?6, ?7, ?7, 'solo')";

}  // namespace

std::string_view infer_category_slug_v36(std::optional<std::string_view> text) {
  if (!text) return "other";
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return "other";
  std::string lower = to_lower(trimmed);
  for (const auto& row : kKeywordRowsV36)
    for (auto keyword : row.keywords)
      if (lower.find(keyword) != std::string::npos) return row.slug;
  return "other";
}

std::string notes_layer_v58(Connection& conn, std::string_view attachment_id, const std::string& now) {
  auto best = conn.prepare(
      "SELECT e.layer_id FROM byggesak_overlay_elements e "
      "JOIN byggesak_overlay_layers l ON l.id = e.layer_id AND l.deleted_at IS NULL "
      "WHERE e.attachment_id = ?1 AND e.type = 'note' AND e.deleted_at IS NULL AND l.printable = 0 "
      "GROUP BY e.layer_id ORDER BY COUNT(*) DESC, l.position ASC LIMIT 1");
  best.bind(1, attachment_id);
  if (best.step()) return best.get_text(0);

  auto has_default = conn.prepare(
      "SELECT 1 FROM byggesak_overlay_layers WHERE attachment_id = ?1 AND is_default = 1 AND deleted_at IS NULL");
  has_default.bind(1, attachment_id);
  if (!has_default.step()) conn.execute(kInsertLayer, new_uuid(), attachment_id, "Layer 1", 0.0, 1, 1, now);

  const double top = conn.query_double(
      "SELECT COALESCE(MAX(position), 0) + 1.0 FROM byggesak_overlay_layers "
      "WHERE attachment_id = ?1 AND deleted_at IS NULL",
      attachment_id);
  std::string id = new_uuid();
  conn.execute(kInsertLayer, id, attachment_id, "Notes", top, 0, 0, now);
  return id;
}

}  // namespace mosk::db::migrations::frozen
