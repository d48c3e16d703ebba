/*
 * Reads and writes the clip details and the spec JSON, both kept as columns of the alternatives
 * table. Values are matched by position, so the column list, the indexes in clip_metadata_from_row
 * and the parameters of set_clip_metadata have to be changed together. Soft-deleted rows are
 * skipped: a read finds nothing and an update matches no row, which raises no error here. The
 * functions work on a bare connection with a timestamp from the caller and make no change-log
 * entry themselves.
 */
#include "alternatives/media/clip.h"

#include "error/app_error.h"
#include "json/record.h"

namespace mosk::alt_metadata {

namespace {

// Thirty columns, from sku at index 0 to cloud_clip_id at 29. One added in the middle shifts the
// index of those after it; one added at the end leaves them alone.
constexpr std::string_view kClipColumns =
    "sku, supplier, collection, source_url, dims_raw, dims_unit, width_mm, height_mm, depth_mm, thickness_mm, "
    "diameter_mm, weight_kg, coverage_per_unit, coverage_unit, material, finish, color, country_of_origin, "
    "description, clip_note, lead_time, epd_url, epd_number, gwp_kg_co2, recycled_content_pct, "
    "certifications_json, ai_tags_json, ai_filled_fields, clip_source, cloud_clip_id";

}  // namespace

// Fits only a query that selects kClipColumns first and in that order.
records::ClipMetadata clip_metadata_from_row(const db::Statement& st) {
  records::ClipMetadata m;
  m.sku = st.get_opt_text(0);
  m.supplier = st.get_opt_text(1);
  m.collection = st.get_opt_text(2);
  m.source_url = st.get_opt_text(3);
  m.dims_raw = st.get_opt_text(4);
  m.dims_unit = st.get_opt_text(5);
  m.width_mm = st.get_opt_double(6);
  m.height_mm = st.get_opt_double(7);
  m.depth_mm = st.get_opt_double(8);
  m.thickness_mm = st.get_opt_double(9);
  m.diameter_mm = st.get_opt_double(10);
  m.weight_kg = st.get_opt_double(11);
  m.coverage_per_unit = st.get_opt_double(12);
  m.coverage_unit = st.get_opt_text(13);
  m.material = st.get_opt_text(14);
  m.finish = st.get_opt_text(15);
  m.color = st.get_opt_text(16);
  m.country_of_origin = st.get_opt_text(17);
  m.description = st.get_opt_text(18);
  m.clip_note = st.get_opt_text(19);
  m.lead_time = st.get_opt_text(20);
  m.epd_url = st.get_opt_text(21);
  m.epd_number = st.get_opt_text(22);
  m.gwp_kg_co2 = st.get_opt_double(23);
  m.recycled_content_pct = st.get_opt_double(24);
  // These three are read as plain text, not as optionals like the fields around them.
  m.certifications_json = st.get_text(25);
  m.ai_tags_json = st.get_text(26);
  m.ai_filled_fields = st.get_text(27);
  m.clip_source = st.get_opt_text(28);
  m.cloud_clip_id = st.get_opt_text(29);
  return m;
}

std::optional<records::ClipMetadata> get_clip_metadata(db::Connection& conn, std::string_view alt_id) {
  static const std::string sql =
      "SELECT " + std::string(kClipColumns) + " FROM alternatives WHERE id = ?1 AND deleted_at IS NULL";
  auto rows = db::query_rows(conn, sql, clip_metadata_from_row, alt_id);
  // Empty means a missing or deleted alternative; a live one without any clip details still gives
  // a record.
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Overwrites all thirty columns, so a caller changing one detail has to pass the others with their
// current values. Parameter numbers run one above the read indexes, from sku as ?1 to
// cloud_clip_id as ?30, followed by the timestamp as ?31 and the id as ?32.
void set_clip_metadata(db::Connection& conn, std::string_view alt_id, const records::ClipMetadata& m,
                       std::string_view now) {
  conn.execute(
      "UPDATE alternatives SET sku = ?1, supplier = ?2, collection = ?3, source_url = ?4, dims_raw = ?5, "
      "dims_unit = ?6, width_mm = ?7, height_mm = ?8, depth_mm = ?9, thickness_mm = ?10, diameter_mm = ?11, "
      "weight_kg = ?12, coverage_per_unit = ?13, coverage_unit = ?14, material = ?15, finish = ?16, color = ?17, "
      "country_of_origin = ?18, description = ?19, clip_note = ?20, lead_time = ?21, epd_url = ?22, "
      "epd_number = ?23, gwp_kg_co2 = ?24, recycled_content_pct = ?25, certifications_json = ?26, "
      "ai_tags_json = ?27, ai_filled_fields = ?28, clip_source = ?29, cloud_clip_id = ?30, updated_at = ?31 "
      "WHERE id = ?32 AND deleted_at IS NULL",
      m.sku, m.supplier, m.collection, m.source_url, m.dims_raw, m.dims_unit, m.width_mm, m.height_mm, m.depth_mm,
      m.thickness_mm, m.diameter_mm, m.weight_kg, m.coverage_per_unit, m.coverage_unit, m.material, m.finish,
      m.color, m.country_of_origin, m.description, m.clip_note, m.lead_time, m.epd_url, m.epd_number, m.gwp_kg_co2,
      m.recycled_content_pct, m.certifications_json, m.ai_tags_json, m.ai_filled_fields, m.clip_source,
      m.cloud_clip_id, now, alt_id);
}

// The parsed value is thrown away, as only the verdict counts. set_spec_json does not check its
// text, so this has to be called before it.
void check_spec_json(std::string_view text) {
  // The program's own reader: a number beyond double range and a leading
  // byte-order mark are faults of the text, as everywhere else it reads JSON.
  try {
    (void)json::parse(text);
  } catch (const json::ReadError& e) {
    throw AppError::invalid("spec_json is not valid JSON: " + std::string(e.what()));
  }
}

// Stores the text as given and not a re-serialised copy, so key order, spacing and the way numbers
// are written survive.
void set_spec_json(db::Connection& conn, std::string_view alt_id, std::string_view text, std::string_view now) {
  conn.execute("UPDATE alternatives SET spec_json = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", text,
               now, alt_id);
}

}  // namespace mosk::alt_metadata
