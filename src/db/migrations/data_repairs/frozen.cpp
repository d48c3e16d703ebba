/*
 * Answers the questions that upgrade steps ask about categories, note layers, presentations and
 * board widgets, with rules fixed in tables and SQL here. The category lookup works on text alone;
 * the others read through the caller's connection, and two of them also write. They open no
 * transaction of their own, so their changes stand or fall with the step that calls them.
 */
#include "db/migrations/data_repairs/frozen.h"

#include <initializer_list>
#include <vector>

#include "json/record.h"
#include "json/writer.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::db::migrations::frozen {

namespace {

// Keywords are written in lower case, because the text is lower-cased before the comparison and
// the search itself is exact.
struct KeywordRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view slug;
};

// Row order decides when a text matches several rows. "Floor tiles" becomes tile_stone because
// "tile" stands above "floor", and "bathroom mixer" becomes sanitary_fittings before "bath" is
// tried. Moving a row changes the result for such texts.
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

// ?7 fills both time stamps; ?5 is printable and ?6 is_default. New layers start visible and
// unlocked.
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
  // The inner join drops notes whose layer is deleted, so a deleted layer cannot win however many
  // notes it holds.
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
  // The default layer goes in at position 0.0, printable, before the top position is read, so that
  // "Notes" lands above it.
  if (!has_default.step()) conn.execute(kInsertLayer, new_uuid(), attachment_id, "Layer 1", 0.0, 1, 1, now);

  // With "Layer 1" alone at 0.0 this gives 1.0; with live layers at 0 and 3 it gives 4.0.
  const double top = conn.query_double(
      "SELECT COALESCE(MAX(position), 0) + 1.0 FROM byggesak_overlay_layers "
      "WHERE attachment_id = ?1 AND deleted_at IS NULL",
      attachment_id);
  std::string id = new_uuid();
  conn.execute(kInsertLayer, id, attachment_id, "Notes", top, 0, 0, now);
  return id;
}

std::optional<std::string> default_presentation_id_v29(Connection& conn) {
  if (auto active = conn.query_opt_text("SELECT value FROM meta WHERE key = 'active_presentation_id'")) {
    // The stored id is checked against the live presentations, so a setting that names a deleted
    // one falls through to the defaults.
    auto st = conn.prepare("SELECT id FROM presentations WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, *active);
    if (st.step()) return st.get_text(0);
  }
  if (auto id = conn.query_opt_text(
          "SELECT id FROM presentations WHERE is_default = 1 AND deleted_at IS NULL "
          "ORDER BY position ASC, created_at ASC LIMIT 1"))
    return id;
  return conn.query_opt_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

int64_t repoint_widget_steps_v82(Connection& conn, const std::map<std::string, std::string>& old_to_new) {
  if (old_to_new.empty()) return 0;
  struct Item {
    std::string id;
    std::string data;
  };
  std::vector<Item> items;
  {
    auto st = conn.prepare("SELECT id, data FROM board_items WHERE type = 'versions'");
    while (st.step()) items.push_back({st.get_text(0), st.get_text(1)});
  }
  int64_t count = 0;
  for (const auto& item : items) {
    // The document is written back with its members sorted by key, as the
    // reader stores them.
    Json doc;
    try {
      doc = json::parse(item.data);
    } catch (const json::ReadError&) {
      continue;
    }
    if (!doc.is_object()) continue;
    auto snap = doc.find("snapshotData");
    if (snap == doc.end() || !snap->is_object()) continue;
    auto steps = snap->find("steps");
    if (steps == snap->end() || !steps->is_array()) continue;
    // Stays false when no step was mapped, and the item then keeps its stored text byte for byte
    // instead of being reformatted.
    bool changed = false;
    for (auto& step : *steps) {
      if (!step.is_object()) continue;
      auto vid = step.find("versionId");
      if (vid == step.end() || !vid->is_string()) continue;
      // One lookup per step, not repeated on its result: with a to b and b to c in the map, a step
      // at a ends at b.
      auto mapped = old_to_new.find(vid->get<std::string>());
      if (mapped == old_to_new.end()) continue;
      *vid = mapped->second;
      changed = true;
    }
    if (!changed) continue;
    std::string text = json::write_json(doc);
    conn.execute("UPDATE board_items SET data = ?1 WHERE id = ?2", text, item.id);
    ++count;
  }
  return count;
}

}  // namespace mosk::db::migrations::frozen
