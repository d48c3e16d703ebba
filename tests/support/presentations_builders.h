#pragma once
// Rows that the presentations tests (schemes, presenter, revisions, price
// approvals) place with SQL. Each returns the new row's id (a fresh
// UUID); rows carry ProjectBuilder::kBuiltAt.
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

// A live revision with this ordinal, linked to the presentation when given.
std::string version_row(ProjectBuilder& b, const std::string& name, int64_t ordinal,
                        const std::optional<std::string>& presentation_id = std::nullopt);

// Rows of the presenter placed with SQL, for scenes its commands cannot make
// (retired column groups, equal positions, live cells left on deleted
// subjects); rows carry ProjectBuilder::kBuiltAt unless a time is given.
std::string presentation_set_row(ProjectBuilder& b, const std::string& label, double position,
                                 const std::string& created_at = std::string(ProjectBuilder::kBuiltAt));
std::string presentation_subject_row(ProjectBuilder& b, const std::string& set_id, const std::string& label,
                                     double position, const std::optional<std::string>& group_id = std::nullopt);
// set_id none: a round outside any set, as older files may hold.
std::string presentation_version_row(ProjectBuilder& b, const std::optional<std::string>& set_id,
                                     const std::string& label, int64_t position);
std::string presentation_cell_row(ProjectBuilder& b, const std::string& subject_id, const std::string& version_id,
                                  const std::string& status = "draft", const std::string& image_hash = "h");
// A group of any axis; a column group names its row group.
std::string presentation_group_row(ProjectBuilder& b, const std::string& set_id, const std::string& label,
                                   double position, const std::string& axis = "row",
                                   const std::optional<std::string>& row_group_id = std::nullopt);
// Soft-deletes the row of `table` (the test's constant).
void soft_delete_row(ProjectBuilder& b, const std::string& table, const std::string& id);

}  // namespace mosk::testing
