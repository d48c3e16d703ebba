/*
 * Keeps the rows that tie a subject and a version to an image hash, and moves them through their
 * review. Functions taking a plain connection change rows silently; those taking a Write wrap them
 * or run their own SQL, then add the change-log entries. Liveness is mostly tested by the UPDATE
 * itself: its WHERE asks for a NULL deleted_at, and zero changed rows becomes the "not found"
 * refusal. Entries are logged after the row change has succeeded, so a refused command logs
 * nothing.
 */
#include "presentations/presenter/cells.h"

#include <utility>
#include <vector>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::presenter {

namespace {

constexpr std::string_view kTable = "presentation_cells";

AppError cell_not_found(std::string_view id) {
  return AppError::invalid("presentation cell not found: " + std::string(id));
}

// The set of a live subject or version; none when it cannot be read.
std::optional<std::string> set_of(db::Connection& conn, std::string_view sql, std::string_view id) {
  // The helper returns the first column of whatever query it is given, with `id` as ?1;
  // set_cell_status uses it for a status. A database error ends as none, so callers report it as a
  // missing row.
  try {
    return conn.query_opt_text(sql, id);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

}  // namespace

// Clearing a cell twice throws the second time, because the first call already set deleted_at.
void clear_cell(db::Connection& conn, std::string_view id, std::string_view now) {
  if (conn.execute("UPDATE presentation_cells SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                   now, id) == 0)
    throw cell_not_found(id);
}

void clear_cells_of(db::Connection& conn, std::string_view column, std::string_view owner_id, std::string_view now) {
  // The ids are looked up once, before the first update, and are live at that point, so clear_cell
  // finds a row for each.
  for (const std::string& cell_id : live_ids(conn, kTable, column, owner_id)) clear_cell(conn, cell_id, now);
}

PresentationCell set_status(db::Connection& conn, std::string_view id, std::string_view status, std::string_view now) {
  // Checked before the row is touched: a bad status on an unknown id is refused for its status.
  rules::require_in_set(kCellStatuses, status, "status must be one of: ");
  if (conn.execute("UPDATE presentation_cells SET status = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                   status, now, id) == 0)
    throw cell_not_found(id);
  return get_cell(conn, id);
}

PresentationCell set_cell(dispatch::Write& w, std::string_view subject_id, std::string_view version_id,
                          std::string_view image_hash) {
  db::Connection& c = w.conn;
  // Must be read before the write below, which leaves the row live in every case and would hide
  // whether this was a replacement or a revival.
  const bool was_live = c.query_int(
                            "SELECT COUNT(*) FROM presentation_cells WHERE subject_id = ?1 AND version_id = ?2 AND "
                            "deleted_at IS NULL",
                            subject_id, version_id) > 0;
  if (rules::is_blank(image_hash)) throw AppError::invalid("image_hash cannot be empty");
  const auto subject_set =
      set_of(c, "SELECT set_id FROM presentation_subjects WHERE id = ?1 AND deleted_at IS NULL", subject_id);
  if (!subject_set) throw AppError::invalid("subject not found: " + std::string(subject_id));
  // A live version may have no set; that is refused below, not as missing.
  std::optional<std::optional<std::string>> version_set;
  // Two levels of optional: the outer is empty when no live version was found, the inner when the
  // version has no set. set_of would merge the two cases.
  try {
    auto st = c.prepare("SELECT set_id FROM presentation_versions WHERE id = ?1 AND deleted_at IS NULL");
    st.bind_all(version_id);
    if (st.step()) version_set = st.get_opt_text(0);
  } catch (const db::SqliteError&) {
  }
  if (!version_set) throw AppError::invalid("version not found: " + std::string(version_id));
  // The emptiness test comes first, so the comparison never dereferences a missing set.
  if (!*version_set || **version_set != *subject_set)
    throw AppError::invalid("subject and version belong to different sets");

  // No deleted_at filter here: a cleared row must be found too, or the pair would get a second
  // row.
  auto pair = c.prepare(
      "SELECT id, deleted_at IS NOT NULL FROM presentation_cells WHERE subject_id = ?1 AND version_id = ?2");
  pair.bind_all(subject_id, version_id);
  std::optional<std::pair<std::string, bool>> existing;
  if (pair.step()) existing = std::make_pair(pair.get_text(0), pair.get_int(1) != 0);
  // Ends the read on the table before the same table is written.
  pair.reset();

  std::string id;
  if (!existing) {
    id = new_uuid();
    c.execute(
        "INSERT INTO presentation_cells (id, subject_id, version_id, image_hash, created_at, updated_at, updated_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
        id, subject_id, version_id, image_hash, w.now());
  } else {
    id = existing->first;
    // A revived cell starts its review over; a live one keeps its status.
    c.execute(existing->second
                  ? "UPDATE presentation_cells SET image_hash = ?1, status = 'draft', updated_at = ?2, "
                    "deleted_at = NULL WHERE id = ?3"
                  : "UPDATE presentation_cells SET image_hash = ?1, updated_at = ?2, deleted_at = NULL WHERE id = ?3",
              image_hash, w.now(), id);
  }
  PresentationCell cell = get_cell(c, id);
  w.log(kTable, id, was_live ? "update" : "insert");
  return cell;
}

PresentationCell set_cell_status(dispatch::Write& w, std::string_view id, std::string_view status) {
  // Read first because set_status overwrites the value. A cleared cell passes this lookup and is
  // refused by set_status.
  const auto old_status = set_of(w.conn, "SELECT status FROM presentation_cells WHERE id = ?1", id);
  if (!old_status) throw cell_not_found(id);
  PresentationCell cell = set_status(w.conn, id, status, w.now());
  w.log(kTable, id, "update", "status", *old_status, cell.status);
  return cell;
}

PresentationCell set_cell_note(dispatch::Write& w, std::string_view id, const std::optional<std::string>& note) {
  // The normalized value goes to both the column and the log, so the two agree.
  const auto stored = rules::trimmed_or_null(note);
  if (w.conn.execute("UPDATE presentation_cells SET note = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                     stored, w.now(), id) == 0)
    throw cell_not_found(id);
  PresentationCell cell = get_cell(w.conn, id);
  w.log(kTable, id, "update", "note", std::nullopt, stored);
  return cell;
}

void clear_cell_logged(dispatch::Write& w, std::string_view id) {
  clear_cell(w.conn, id, w.now());
  w.log(kTable, id, "delete");
}

MarkSentResult mark_version_sent(dispatch::Write& w, std::string_view version_id) {
  if (!is_live(w.conn, "presentation_versions", version_id))
    throw AppError::invalid("presentation version not found: " + std::string(version_id));
  // The join leaves out cells whose subject is deleted, even when the cells themselves are live.
  const auto cells = db::query_rows(
      w.conn,
      "SELECT pc.id, pc.status FROM presentation_cells pc JOIN presentation_subjects ps ON ps.id = pc.subject_id "
      "WHERE pc.version_id = ?1 AND pc.deleted_at IS NULL AND ps.deleted_at IS NULL",
      [](const db::Statement& st) { return std::make_pair(st.get_text(0), st.get_text(1)); }, version_id);
  MarkSentResult result;
  // Runs parallel to result.cells: entry i is the status cell i had before the change.
  std::vector<std::string> old_statuses;
  for (const auto& [id, status] : cells) {
    // Cells in draft, sent, approved and superseded give two changed cells (draft and superseded)
    // and approved_skipped 1; the one already sent appears in neither.
    if (status == "sent") continue;
    if (status == "approved") {
      ++result.approved_skipped;
      continue;
    }
    result.cells.push_back(set_status(w.conn, id, "sent", w.now()));
    old_statuses.push_back(status);
  }
  for (size_t i = 0; i < result.cells.size(); ++i)
    w.log(kTable, result.cells[i].id, "update", "status", old_statuses[i], "sent");
  return result;
}

}  // namespace mosk::presenter
