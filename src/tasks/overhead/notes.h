#pragma once
// General notes: short texts of no project, kept only in the overhead store.
// No soft deletion, no change-log rows, no meta stamp; listed newest first by
// created_at, so an edit does not move a note. Bodies arrive trimmed and
// non-empty (the commands check before the store is locked).
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::overhead_tasks::notes {

struct Note {
  std::string id;
  std::string body;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Note&) const = default;
};
inline auto json_record(json::Tag<Note>) {
  using R = Note;
  return json::record<R>("Note",
      json::field("id", &R::id),
      json::field("body", &R::body),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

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

// Read and written once, in tasks/overhead/notes.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::overhead_tasks::notes::Note)
