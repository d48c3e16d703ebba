#pragma once
// Cells: the image of one subject in one presentation version, with a
// review status and a note. A pair has one row for its whole life: clearing
// soft-deletes it and placing an image again revives it (status back to
// "draft", its note kept). Images are referred to by hash only.
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/write.h"
#include "presentations/presenter/store.h"
#include "records/replies.h"

namespace mosk::presenter {

using records::MarkSentResult;

// The review statuses, in the order refusals list them.
inline constexpr std::string_view kCellStatuses[] = {"draft", "sent", "approved", "superseded"};

// Row operations: no change-log row, no meta stamp.
// Soft-deletes the live cell; AppError Invalid "presentation cell not
// found: ID" when there is none.
void clear_cell(db::Connection& conn, std::string_view id, std::string_view now);
// Soft-deletes every live cell whose `column` ("subject_id" or
// "version_id", the caller's constant) is `owner_id`.
void clear_cells_of(db::Connection& conn, std::string_view column, std::string_view owner_id, std::string_view now);
// Checks the status ("status must be one of: draft, sent, approved,
// superseded") and sets it on the live cell (else "presentation cell not
// found: ID"); returns the cell.
PresentationCell set_status(db::Connection& conn, std::string_view id, std::string_view status, std::string_view now);

// Command bodies; each logs its rows on `w`.
// Places the image: a new cell, the live cell's image replaced (status and
// note kept), or a cleared cell revived. Logged "update" when a live cell
// was there, else "insert".
PresentationCell set_cell(dispatch::Write& w, std::string_view subject_id, std::string_view version_id,
                          std::string_view image_hash);
PresentationCell set_cell_status(dispatch::Write& w, std::string_view id, std::string_view status);
// A missing or blank note is stored as NULL, any other trimmed.
PresentationCell set_cell_note(dispatch::Write& w, std::string_view id, const std::optional<std::string>& note);
void clear_cell_logged(dispatch::Write& w, std::string_view id);
// Turns the version's live cells (of live subjects) that are neither "sent"
// nor "approved" into "sent"; approved ones are counted, not changed.
// AppError Invalid "presentation version not found: ID" for a version that
// is not live.
MarkSentResult mark_version_sent(dispatch::Write& w, std::string_view version_id);

}  // namespace mosk::presenter
