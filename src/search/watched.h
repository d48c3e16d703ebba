#pragma once
// The project's columns that search reads: every table the record pass
// (kinds.cpp) and the permit attachment listing (pdf_text.cpp) read, the
// column that names the affected row (a parent's id for the rows that belong
// to one), and every column their statements read, conditions and joins
// included. The kept index notes a row when one of these columns changes
// (capture.h), so a column read but not listed here would leave the index
// stale. tests/search/watched_columns_test.cpp reads every statement of
// search under SQLite's authorizer and holds the columns it reports to this
// list, both ways.
#include <array>
#include <string_view>

namespace mosk::search {

struct WatchedTable {
  std::string_view table;
  std::string_view key;
  std::string_view columns;  // ", " between two
};
inline constexpr std::array<WatchedTable, 24> kWatchedTables{{
    {"products", "id", "id, name, ref_code, category, space_id, deleted_at"},
    {"spaces", "id", "id, name, deleted_at"},
    {"alternatives", "id", "id, product_id, name, manufacturer, model, notes, sku, field_values, deleted_at"},
    {"alternative_documents", "alt_id", "alt_id, label, position"},
    {"schemes", "id", "id, name, description, deleted_at"},
    {"presentations", "id", "id, name, deleted_at"},
    {"versions", "id", "id, name, note, deleted_at"},
    {"color_swatches", "id", "id, name"},
    {"task_lists", "id", "id, name, deleted_at"},
    {"task_groups", "id", "id, list_id, name, deleted_at"},
    {"tasks", "id", "id, list_id, title, notes, deleted_at"},
    {"boards", "id", "id, name, deleted_at"},
    {"board_items", "id", "id, board_id, type, data, deleted_at"},
    {"drawings", "id", "id, space_id, name, deleted_at"},
    {"plan_markup_elements", "id", "id, drawing_id, page_index, kind, data, deleted_at"},
    {"schedule_items", "id", "id, parent_id, name, notes, deleted_at"},
    {"byggesak_cases", "id", "id, name, deleted_at"},
    {"byggesak_sections", "id", "id, case_id, name, summary, notes, deleted_at"},
    {"byggesak_slots", "id",
     "id, case_id, section_id, title, notes, applicability_note, current_attachment_id, deleted_at"},
    {"byggesak_correspondence", "id", "id, case_id, counterpart, file_name, correspondence_date, note, deleted_at"},
    {"documents", "id", "id, slot_id, title, content_json, deleted_at"},
    {"byggesak_overlay_elements", "attachment_id", "attachment_id, data, deleted_at"},
    {"byggesak_form_values", "attachment_id", "attachment_id, values_json"},
    {"byggesak_slot_attachments", "id", "id, slot_id, kind, blob_hash, file_name, is_current, deleted_at"},
}};

}  // namespace mosk::search
