#pragma once
// The schedule widget: one priced row per product, frozen. Two scopes: the
// project ("project", exactly) with a presentation id as the scope
// reference, each product seen through the scheme the presentation maps to
// its room; or a room (any other text) with a scheme id, listing the room's
// products that the scheme holds with a chosen alternative.
#include <string>

#include "db/sqlite.h"
#include "records/snapshots.h"

namespace mosk::widgets::schedule_widget {

// Reads only, on the caller's connection under its lock. Throws
// db::NoRowsError when the project has no settings row.
records::WidgetScheduleSnapshot snapshot(db::Connection& conn, const std::string& scope_ref,
                                         const std::string& scope_text, const std::string& now);

}  // namespace mosk::widgets::schedule_widget
