#pragma once
// Rows that the presentations, revisions and price approvals tests place
// with SQL: the plans rows a revision owns, revisions themselves, and
// approvals left by older files. Each returns the new row's id (a fresh
// UUID); rows carry ProjectBuilder::kBuiltAt.
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

std::string drawing_row(ProjectBuilder& b);
// A drawing of the revision with one page raster.
std::string version_drawing_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id);
std::string plan_pin_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id,
                         const std::string& product_id, bool deleted = false);
std::string markup_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id);
// A live revision with this ordinal, linked to the presentation when given.
std::string version_row(ProjectBuilder& b, const std::string& name, int64_t ordinal,
                        const std::optional<std::string>& presentation_id = std::nullopt);

}  // namespace mosk::testing
