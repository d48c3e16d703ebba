/*
 * Builds the data of two widgets from the open project. The versions strip takes three reads that
 * depend on each other: the subject gives the label and the set id, the set gives the steps in
 * position order, and the subject's cells go into a map that is joined onto the steps. The project
 * summary only copies counts that project_facts works out.
 */
#include "widgets/versions.h"

#include <unordered_map>
#include <utility>

#include "facts/facts.h"

namespace mosk::widgets {

namespace versions_widget {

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
  // Keyed by version id, so the cells need no order; if two live cells share a version, the one
  // read later wins.
  std::unordered_map<std::string, std::pair<std::string, std::string>> cells;
  {
    auto st = conn.prepare(
        "SELECT version_id, image_hash, status FROM presentation_cells WHERE subject_id = ?1 AND deleted_at IS NULL");
    st.bind(1, subject_id);
    while (st.step()) cells.insert_or_assign(st.get_text(0), std::pair{st.get_text(1), st.get_text(2)});
  }
  // A version without a live cell keeps its image and status empty.
  for (auto& step : data.steps)
    if (auto it = cells.find(step.version_id); it != cells.end()) {
      step.image_hash = it->second.first;
      step.status = it->second.second;
    }
  return data;
}

}  // namespace versions_widget

namespace project_summary {

records::ProjectSummarySnapshot summary_counts(db::Connection& conn, const std::string& now) {
  const project_facts::SummaryCounts counts = project_facts::summary_counts(conn);
  records::ProjectSummarySnapshot s;
  s.project_name = counts.project_name.value_or("");
  s.product_count = counts.product_count;
  s.room_count = counts.room_count;
  s.scheme_count = counts.scheme_count;
  s.snapshot_at = now;
  return s;
}

}  // namespace project_summary

}  // namespace mosk::widgets
