#pragma once
// Rows the widget tests place: design versions and plan pins (the
// presenter's rows come from presentations_builders.h). Ids are new UUIDs.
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

}  // namespace mosk::testing::widget_rows
