#pragma once
// Rows the widget tests place: design versions, drawings and plan pins, and
// the presenter's sets, subjects, versions and cells. Ids are new UUIDs.
#include <cstdint>
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing::widget_rows {

// A live design version; made the active one when `active`.
std::string design_version(ProjectBuilder& b, bool active);
// A live pin of the product on a drawing of its own, counting `count`.
std::string pin(ProjectBuilder& b, const std::string& version_id, const std::string& product_id, int64_t count,
                bool deleted = false);

// A presenter set; a subject of it (soft-deleted when `deleted`).
std::string presentation_set(ProjectBuilder& b);
std::string subject(ProjectBuilder& b, const std::string& set_id, const std::string& label, bool deleted = false);
// A presenter version of the set at `position`.
std::string round(ProjectBuilder& b, const std::string& set_id, const std::string& label, int64_t position,
                  bool deleted = false);
// The subject's cell for the version.
void cell(ProjectBuilder& b, const std::string& subject_id, const std::string& version_id, const std::string& hash,
          const std::string& status, bool deleted = false);

}  // namespace mosk::testing::widget_rows
