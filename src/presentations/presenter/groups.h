#pragma once
// Groups: named, ordered, collapsible clusters on one axis of a set's grid.
// Row groups (parent: their set) gather subjects; column groups (parent: a
// row group) gathered presentation versions and are retired: none is
// created any more, but lists, reorders and deletes still accept them.
// Deleting a group hands its live members to a neighbouring sibling; the
// last group of an axis stays. Only the reorder logs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "presentations/presenter/store.h"

namespace mosk::presenter {

inline constexpr std::string_view kAxes[] = {"row", "column"};

// AppError Invalid "axis must be one of: row, column" for anything else
// (exact, case-sensitive).
void check_axis(std::string_view axis);

// Refuses the column axis ("column groups are retired (v82)") before the
// label ("group label cannot be empty"); appended after the set's live row
// groups. The foreign key refuses a parent that names no set.
PresentationGroup create_group(dispatch::Write& w, std::string_view parent_id, std::string_view axis,
                               std::string_view label);
// The label is checked first; then "group not found: ID" unless live.
PresentationGroup rename_group(dispatch::Write& w, std::string_view id, std::string_view label);
PresentationGroup set_group_collapsed(dispatch::Write& w, std::string_view id, bool collapsed);
// Positions 1.0, 2.0 ... in the order given, which must name exactly the
// live groups of that parent and axis; returns their list.
std::vector<PresentationGroup> reorder_groups(dispatch::Write& w, std::string_view parent_id, std::string_view axis,
                                              const std::vector<std::string>& ordered_ids);
// The live members of a live group (db::NoRowsError for none).
int64_t group_member_count(db::Connection& conn, std::string_view id);
// Moves the live members to the next sibling by position, else the previous
// one, then soft-deletes the group. Refusals: db::NoRowsError for a group
// that is not live; "Cannot delete the last group - every set needs at
// least one on this axis."; "no neighbouring group found for ID - ..." when
// every sibling shares the group's position.
void delete_group(dispatch::Write& w, std::string_view id);

}  // namespace mosk::presenter
