#pragma once
// The versions widget (one presenter subject as a strip of its set's live
// versions with the subject's image and status for each) and the
// project-summary widget (the project's name and its product, room and
// scheme counts). Builders read only, on the caller's connection.
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/snapshots.h"

namespace mosk::widgets {

namespace versions_widget {
// None when the subject does not exist or is soft-deleted. Three statements
// whatever the number of versions.
std::optional<records::VersionsSnapshotData> snapshot(db::Connection& conn, const std::string& subject_id);
}  // namespace versions_widget

namespace project_summary {
// The project facts' summary counts as the widget shows them: an empty name
// without a live project row, `now` as the snapshot time.
records::ProjectSummarySnapshot summary_counts(db::Connection& conn, const std::string& now);
}  // namespace project_summary

}  // namespace mosk::widgets
