#pragma once
// General notes: short texts of no project, kept only in the overhead store.
// No soft deletion, no change-log rows, no meta stamp; listed newest first by
// created_at, so an edit does not move a note. Bodies arrive trimmed and
// non-empty (the commands check before the store is locked).
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/rows.h"

namespace mosk::overhead_tasks::notes {

using records::Note;

std::vector<Note> list_notes(db::Connection& conn);
// AppError Invalid "note not found: ID" when the read fails for any reason.
Note get_note(db::Connection& conn, const std::string& id);
// created_at = updated_at = the write's timestamp.
Note create_note(dispatch::Write& w, const std::string& body);
// Sets the body and updated_at, also when the body is unchanged.
Note update_note(dispatch::Write& w, const std::string& id, const std::string& body);
// Removes the row.
void delete_note(dispatch::Write& w, const std::string& id);

Note note_from_row(const db::Statement& st);

}  // namespace mosk::overhead_tasks::notes
