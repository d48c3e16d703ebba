#pragma once
// Presentation sets: each owns one grid. Create appends after the largest
// live position; a set's position never changes afterwards. Deleting a set
// soft-deletes its subjects, its presentation versions and the cells of its
// subjects (live or not) with it; its groups stay as they are. Each
// operation logs its one change-log row on `w`.
#include <string_view>

#include "dispatch/write.h"
#include "presentations/presenter/store.h"

namespace mosk::presenter {

// AppError Invalid "set label cannot be empty" for a blank label.
PresentationSet create_set(dispatch::Write& w, std::string_view label);
// AppError Invalid "set not found: ID" when no row (live or deleted) has the
// id, checked before the label; a deleted set fails with db::NoRowsError on
// the read back.
PresentationSet rename_set(dispatch::Write& w, std::string_view id, std::string_view label);
// AppError Invalid "presentation set not found: ID" for an unknown or
// deleted set (after the cascade, so the caller's rollback undoes it).
void delete_set(dispatch::Write& w, std::string_view id);

}  // namespace mosk::presenter
