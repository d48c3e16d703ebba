/*
 * Keeps two marks of a slot's current attachment in step: is_current on the attachment row and
 * current_attachment_id on the slot. attach_blob clears the old flag, revives or adds a row, then
 * sets the pointer; detach clears both. These are separate statements, so a writer needs one
 * transaction around them or a failure midway leaves the marks disagreeing. The reads choose
 * between live and current rows through their own WHERE clauses.
 */
#include "byggesak/attachments.h"

#include "dispatch/data_url.h"
#include "error/app_error.h"
#include "images/store.h"
#include "util/ids.h"

namespace mosk::byggesak::attachments {

namespace {

// A macro, so that the compiler can join it to the literal WHERE or JOIN that follows; the
// trailing space and the alias `a` are part of what those rely on. The column order must match
// attachment_from_row.
#define ATTACHMENT_COLUMNS                                                                                   \
  "SELECT a.id, a.slot_id, a.kind, a.blob_hash, a.file_name, a.artifact_type, a.artifact_id, "              \
  "a.revision_label, a.ordinal, a.is_current, a.created_at, a.updated_at FROM byggesak_slot_attachments a "

ByggesakSlotAttachment attachment_from_row(const db::Statement& st) {
  return ByggesakSlotAttachment{st.get_text(0),     st.get_text(1),     st.get_text(2),     st.get_opt_text(3),
                                st.get_opt_text(4), st.get_opt_text(5), st.get_opt_text(6), st.get_opt_text(7),
                                st.get_int(8),      st.get_bool(9),     st.get_text(10),    st.get_text(11)};
}

[[noreturn]] void slot_not_found(std::string_view id) {
  throw AppError::invalid("byggesak slot not found: " + std::string(id));
}

}  // namespace

std::string attach_blob(db::Connection& conn, const std::string& slot_id, const std::string& file_name,
                        const std::string& mime, const std::string& hash, std::string_view bytes,
                        const std::string& now) {
  // Only the presence of a row matters, hence the constant. The check comes before the first
  // write, so a refused slot leaves nothing stored.
  if (!conn.query_opt_text("SELECT 'live' FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL", slot_id))
    slot_not_found(slot_id);
  images::insert_image(conn, images::NewImage{hash, mime, bytes, 0, 0, now});
  // Has to run before the new row is made current, or it would clear that flag as well. It goes by
  // the flag, so every live row marked current is superseded.
  conn.execute(
      "UPDATE byggesak_slot_attachments SET is_current = 0, updated_at = ?1 "
      "WHERE slot_id = ?2 AND is_current = 1 AND deleted_at IS NULL",
      now, slot_id);
  // Deleted rows are searched on purpose, so that old content regains its id and whatever hangs on
  // it.
  auto seen = conn.query_opt_text(
      "SELECT id FROM byggesak_slot_attachments WHERE slot_id = ?1 AND blob_hash = ?2 ORDER BY ordinal DESC LIMIT 1",
      slot_id, hash);
  std::string id;
  if (seen) {
    id = *seen;
    // created_at and ordinal stay as they were, so a revived row keeps its old place in
    // list_current_for_case.
    conn.execute(
        "UPDATE byggesak_slot_attachments SET is_current = 1, deleted_at = NULL, file_name = ?1, updated_at = ?2 "
        "WHERE id = ?3",
        file_name, now, id);
  } else {
    id = new_uuid();
    // The first row of a slot gets 0 + 1 = 1. Attaching A, B, A, C gives A ordinal 1 and B 2; the
    // second A reuses row 1, and C gets 3.
    const int64_t ordinal =
        conn.query_int("SELECT COALESCE(MAX(ordinal), 0) + 1 FROM byggesak_slot_attachments WHERE slot_id = ?1",
                       slot_id);
    conn.execute(
        "INSERT INTO byggesak_slot_attachments (id, slot_id, kind, blob_hash, file_name, ordinal, is_current, "
        "created_at, updated_at) VALUES (?1, ?2, 'blob', ?3, ?4, ?5, 1, ?6, ?6)",
        id, slot_id, hash, file_name, ordinal, now);
  }
  conn.execute("UPDATE byggesak_slots SET current_attachment_id = ?1, updated_at = ?2 WHERE id = ?3", id, now,
               slot_id);
  return id;
}

std::string attach_data_url(db::Connection& conn, const std::string& slot_id, const std::string& file_name,
                            std::string_view data_url, const std::string& now) {
  // Whatever the URL declares, a slot holds PDFs.
  const std::string bytes = dispatch::data_url::read(data_url, dispatch::data_url::kSlotFile).bytes;
  // Hashing the decoded bytes, not the URL text, meets attach_blob's condition on `hash`.
  return attach_blob(conn, slot_id, file_name, "application/pdf", sha256_hex(bytes), bytes, now);
}

std::optional<std::string> detach(db::Connection& conn, const std::string& slot_id, const std::string& now) {
  // Stepped by hand to tell two cases apart: no row means the slot is missing or deleted, a row
  // with NULL means nothing is attached.
  auto st = conn.prepare("SELECT current_attachment_id FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, slot_id);
  if (!st.step()) slot_not_found(slot_id);
  std::optional<std::string> current = st.get_opt_text(0);
  // The id is already copied out; the reset ends the read before the same slot row is updated.
  st.reset();
  if (!current) return std::nullopt;
  conn.execute("UPDATE byggesak_slot_attachments SET is_current = 0, updated_at = ?1 WHERE id = ?2", now, *current);
  conn.execute("UPDATE byggesak_slots SET current_attachment_id = NULL, updated_at = ?1 WHERE id = ?2", now,
               slot_id);
  return current;
}

// is_current is not tested, so superseded and detached revisions can still be read.
ByggesakSlotAttachment get_attachment(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, ATTACHMENT_COLUMNS "WHERE a.id = ?1 AND a.deleted_at IS NULL", attachment_from_row, id);
}

// The case's own row is not consulted; only its slots' and attachments' deletion marks decide.
std::vector<ByggesakSlotAttachment> list_current_for_case(db::Connection& conn, std::string_view case_id) {
  return db::query_rows(conn,
                        ATTACHMENT_COLUMNS
                        "JOIN byggesak_slots s ON s.id = a.slot_id WHERE s.case_id = ?1 AND s.deleted_at IS NULL "
                        "AND a.is_current = 1 AND a.deleted_at IS NULL ORDER BY a.created_at ASC",
                        attachment_from_row, case_id);
}

FileRef file_ref(db::Connection& conn, std::string_view id) {
  return db::query_row(
      conn, "SELECT blob_hash, file_name FROM byggesak_slot_attachments WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return FileRef{st.get_opt_text(0), st.get_opt_text(1)};
      },
      id);
}

std::vector<uint8_t> blob_bytes(db::Connection& conn, std::string_view hash) {
  return db::query_row(
      conn, "SELECT bytes FROM images WHERE hash = ?1", [](const db::Statement& st) { return st.get_blob(0); }, hash);
}

}  // namespace mosk::byggesak::attachments
