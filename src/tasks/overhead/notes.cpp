/*
 * Keeps the general notes as plain rows that are inserted, updated in place and removed for good.
 * Creating and updating end in get_note on the write's own connection, so they return the row as
 * stored, and a missing id ends in the same not_found error everywhere.
 */
#include "tasks/overhead/notes.h"

#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::overhead_tasks::notes {

namespace {

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("note not found: " + id); }

}  // namespace

Note note_from_row(const db::Statement& st) {
  return Note{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3)};
}

std::vector<Note> list_notes(db::Connection& conn) {
  auto st = conn.prepare("SELECT id, body, created_at, updated_at FROM notes ORDER BY created_at DESC");
  std::vector<Note> out;
  while (st.step()) out.push_back(note_from_row(st));
  return out;
}

Note get_note(db::Connection& conn, const std::string& id) {
  try {
    auto st = conn.prepare("SELECT id, body, created_at, updated_at FROM notes WHERE id = ?1");
    st.bind(1, id);
    if (st.step()) return note_from_row(st);
  } catch (const db::SqliteError&) {
  }
  // Reached both when no row matched and when SQLite failed above, since that error is swallowed;
  // the two cases look alike to the caller.
  not_found(id);
}

Note create_note(dispatch::Write& w, const std::string& body) {
  const std::string id = new_uuid();
  w.conn.execute("INSERT INTO notes (id, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", id, body, w.now());
  return get_note(w.conn, id);
}

Note update_note(dispatch::Write& w, const std::string& id, const std::string& body) {
  // SQLite counts matched rows even if the new body equals the old one, so 0 means that no note
  // has this id.
  if (w.conn.execute("UPDATE notes SET body = ?1, updated_at = ?2 WHERE id = ?3", body, w.now(), id) == 0)
    not_found(id);
  return get_note(w.conn, id);
}

void delete_note(dispatch::Write& w, const std::string& id) {
  if (w.conn.execute("DELETE FROM notes WHERE id = ?1", id) == 0) not_found(id);
}

}  // namespace mosk::overhead_tasks::notes

MOSK_JSON_RECORD_INSTANCE(mosk::overhead_tasks::notes::Note)
