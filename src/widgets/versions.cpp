#include "widgets/versions.h"

#include <unordered_map>
#include <utility>

namespace mosk::widgets {

namespace versions {

std::optional<records::VersionsSnapshotData> snapshot(db::Connection& conn, const std::string& subject_id) {
  records::VersionsSnapshotData data;
  std::string set_id;
  {
    auto st = conn.prepare("SELECT label, set_id FROM presentation_subjects WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, subject_id);
    if (!st.step()) return std::nullopt;
    data.subject_label = st.get_text(0);
    set_id = st.get_text(1);
  }
  {
    auto st = conn.prepare(
        "SELECT id, label FROM presentation_versions WHERE set_id = ?1 AND deleted_at IS NULL "
        "ORDER BY position ASC");
    st.bind(1, set_id);
    while (st.step()) data.steps.push_back({st.get_text(0), st.get_text(1), std::nullopt, std::nullopt});
  }
  std::unordered_map<std::string, std::pair<std::string, std::string>> cells;
  {
    auto st = conn.prepare(
        "SELECT version_id, image_hash, status FROM presentation_cells WHERE subject_id = ?1 AND deleted_at IS NULL");
    st.bind(1, subject_id);
    while (st.step()) cells.insert_or_assign(st.get_text(0), std::pair{st.get_text(1), st.get_text(2)});
  }
  for (auto& step : data.steps)
    if (auto it = cells.find(step.version_id); it != cells.end()) {
      step.image_hash = it->second.first;
      step.status = it->second.second;
    }
  return data;
}

}  // namespace versions

namespace project_summary {

records::ProjectSummarySnapshot summary_counts(db::Connection& conn, const std::string& now) {
  // The project-facts area owns these counts; the widget reads them here.
  records::ProjectSummarySnapshot s;
  s.project_name = conn.query_opt_text("SELECT name FROM project WHERE deleted_at IS NULL LIMIT 1").value_or("");
  constexpr std::string_view kVisible =
      "FROM products p WHERE p.deleted_at IS NULL AND (p.room IS NULL OR EXISTS ("
      " SELECT 1 FROM scheme_products sp JOIN presentation_rooms pr ON pr.scheme_id = sp.scheme_id"
      " WHERE sp.product_id = p.id"
      "   AND pr.presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id')))";
  s.product_count = conn.query_int("SELECT COUNT(*) " + std::string(kVisible));
  s.room_count =
      conn.query_int("SELECT COUNT(DISTINCT p.room) " + std::string(kVisible) + " AND p.room IS NOT NULL AND p.room <> ''");
  s.scheme_count = conn.query_int("SELECT COUNT(*) FROM schemes WHERE deleted_at IS NULL");
  s.snapshot_at = now;
  return s;
}

}  // namespace project_summary

}  // namespace mosk::widgets
