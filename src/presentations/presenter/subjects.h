#pragma once
// Subjects: the rows of a set's grid, in the user's order within their set,
// each in at most one row group of that set. Deleting a subject soft-deletes
// its live cells; positions are never renumbered by a delete.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "presentations/presenter/store.h"

namespace mosk::presenter {

// AppError Invalid "subject label cannot be empty"; the set is not looked
// up (the foreign key refuses an id that names no set, a deleted set is
// accepted).
PresentationSubject create_subject(dispatch::Write& w, std::string_view set_id, std::string_view label);
// "subject not found: ID" when no row (live or deleted) has the id, checked
// before the label; a deleted subject fails with db::NoRowsError.
PresentationSubject rename_subject(dispatch::Write& w, std::string_view id, std::string_view label);
// Positions 1.0, 2.0 ... in the order given, which must name exactly the
// set's live subjects; returns the set's list.
std::vector<PresentationSubject> reorder_subjects(dispatch::Write& w, std::string_view set_id,
                                                  const std::vector<std::string>& ordered_ids);
// Puts the live subject into a live row group of its own set, or into none.
// Not logged. Refusals: "subject not found: ID", "group not found: ID",
// "subject and group belong to different sets", "group ID is a column
// group, not a row group".
PresentationSubject set_subject_group(dispatch::Write& w, std::string_view id,
                                      const std::optional<std::string>& group_id);
// "subject not found: ID" unless the subject is live.
void delete_subject(dispatch::Write& w, std::string_view id);

}  // namespace mosk::presenter
