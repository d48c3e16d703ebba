/*
 * Counts logged changes newer than a given time and groups them by area of the application. One
 * query fetches the table name of each matching row, the tally per table is built in memory, and
 * change_areas() then maps tables to areas. Rows from tables outside that map end up in one
 * remainder count.
 */
#include "events/change_log.h"

#include <unordered_map>

#include "dispatch/rules.h"
#include "error/app_error.h"

namespace mosk::events {

const std::vector<ChangeArea>& change_areas() {
  static const std::vector<ChangeArea> areas = {
      {"products", {"products", "scheme_products", "field_defs", "product_fields"}},
      {"alternatives", {"alternatives"}},
      {"schemes", {"schemes"}},
      {"project", {"project"}},
      {"tasks", {"task_lists", "task_groups", "task_fields", "tasks"}},
      {"schedule",
       {"schedule_items", "schedule_dependencies", "calendars", "calendar_exceptions", "schedule_baselines"}},
      {"permits",
       {"byggesak_cases", "byggesak_sections", "byggesak_slots", "byggesak_slot_attachments",
        "byggesak_correspondence", "byggesak_case_date_settings", "byggesak_form_values", "byggesak_page_scale",
        "byggesak_overlay_elements", "byggesak_overlay_layers", "documents"}},
      {"board", {"boards", "board_items", "board_layers"}},
      {"plans", {"drawings", "version_drawings", "plan_pins", "plan_markup_elements"}},
      {"presentations", {"presentations", "presentation_rooms"}},
      {"versions", {"presentation_sets", "presentation_subjects", "presentation_versions", "presentation_cells"}},
  };
  return areas;
}

ChangesSince changes_since(db::Connection& conn, const std::string& since) {
  if (rules::is_blank(since)) throw AppError::invalid("since must not be empty");
  std::unordered_map<std::string, int64_t> per_table;
  int64_t rows = 0;
  // The comparison is strict, so a row whose ts equals `since` is not counted.
  auto st = conn.prepare("SELECT table_name FROM events WHERE ts > ?1");
  st.bind(1, since);
  while (st.step()) {
    ++per_table[st.get_text(0)];
    ++rows;
  }
  // With 3 rows for tasks, 2 for task_lists and 1 for a table in no area, the tasks area gets 5,
  // total_watched is 5 and unclassified_count is 6 - 5 = 1.
  ChangesSince out;
  out.since = since;
  for (const auto& a : change_areas()) {
    int64_t n = 0;
    for (auto t : a.tables)
      if (auto it = per_table.find(std::string(t)); it != per_table.end()) n += it->second;
    // An area without changes is still reported, with 0.
    out.watched.push_back({std::string(a.area), n});
    out.total_watched += n;
  }
  // Every table appears in at most one area, so what no area took is the rest.
  out.unclassified_count = rows - out.total_watched;
  return out;
}

}  // namespace mosk::events
