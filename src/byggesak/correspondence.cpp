/*
 * Keeps the letters of a permit case as rows of one SQLite table, with an attached file held in
 * the image store and referred to by the hash of its bytes. Callers pass their input through
 * check_fields first and hand the result to create or update, which write it without checking it
 * again. Deletion only stamps deleted_at, so the reads and the lookups by id filter on it. Each
 * write that changes an entry then logs a change row under the same id, and a refused write throws
 * before its log call.
 */
#include "byggesak/correspondence.h"

#include "dispatch/data_url.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "images/store.h"
#include "util/ids.h"
#include "util/time.h"

namespace mosk::byggesak::correspondence {

namespace {

constexpr std::string_view kTable = "byggesak_correspondence";

// A macro rather than a constant, so that the compiler can join it to the literal that follows. It
// ends inside the WHERE clause with a space, so a query continues with "AND ...".
#define ENTRY_COLUMNS                                                                                        \
  "SELECT id, case_id, slot_id, direction, counterpart, correspondence_date, note, blob_hash, file_name, " \
  "file_mime, created_at, updated_at FROM byggesak_correspondence WHERE deleted_at IS NULL "

// Reads by position: the indexes 0 to 11 must follow the column order in ENTRY_COLUMNS, and a
// column added there has to be added here in the same place.
Correspondence entry_from_row(const db::Statement& st) {
  return Correspondence{st.get_text(0),     st.get_text(1),     st.get_opt_text(2), st.get_text(3),
                        st.get_opt_text(4), st.get_text(5),     st.get_opt_text(6), st.get_opt_text(7),
                        st.get_opt_text(8), st.get_opt_text(9), st.get_text(10),    st.get_text(11)};
}

[[noreturn]] void entry_not_found(std::string_view id) {
  throw AppError::invalid("byggesak correspondence entry not found: " + std::string(id));
}

void require_live_entry(db::Connection& conn, std::string_view id) {
  // The constant 'live' is never null, so an empty result can only mean that no live row matched.
  if (!conn.query_opt_text("SELECT 'live' FROM byggesak_correspondence WHERE id = ?1 AND deleted_at IS NULL", id))
    entry_not_found(id);
}

// What attach_file copies into the entry. The media type is the one sent with this upload, which
// can differ from the stored blob's: the same bytes sent first as image/png and later as
// image/jpeg leave image/png in the store and image/jpeg on the entry.
struct StoredFile {
  std::string hash;
  std::string mime;
};

// Decodes the upload and stores its bytes (a hash already stored keeps its
// row and media type).
StoredFile store_correspondence_blob(db::Connection& conn, std::string_view data_url, const std::string& now) {
  const auto parts = dispatch::data_url::split(data_url, dispatch::data_url::kCorrespondenceFile);
  // Tested before decoding, so a refused type costs no base64 work and stores nothing.
  if (!rules::in_set(kAllowedFileTypes, parts.media_type))
    throw AppError::invalid("Unsupported file type: " + std::string(parts.media_type) +
                            " (allowed: " + rules::joined(kAllowedFileTypes) + ")");
  const std::string bytes = dispatch::data_url::decode(parts.payload, dispatch::data_url::kCorrespondenceFile);
  // The hash is taken over the decoded bytes, so the same file gives the same hash however its
  // data URL was labelled.
  StoredFile file{sha256_hex(bytes), std::string(parts.media_type)};
  images::insert_image(conn, images::NewImage{file.hash, file.mime, bytes, 0, 0, now});
  return file;
}

}  // namespace

Fields check_fields(std::string direction, const std::optional<std::string>& counterpart,
                    std::string correspondence_date, const std::optional<std::string>& note) {
  rules::require_in_set(ALLOWED_DIRECTION, direction, "direction must be one of: ");
  // Lists sort the dates as text, so only the one exact form is taken.
  if (!parse_date_strict(correspondence_date))
    throw AppError::invalid("correspondence_date must be YYYY-MM-DD: " + correspondence_date);
  // The strings are moved only here, after the checks, because the date's error message still
  // needs its text.
  return Fields{std::move(direction), rules::trimmed_or_null(counterpart), std::move(correspondence_date),
                rules::trimmed_or_null(note)};
}

std::vector<Correspondence> list_for_case(db::Connection& conn, std::string_view case_id) {
  // Year-first, fixed-width dates sort correctly as text: 2024-10-02 comes before 2024-09-30 in
  // this descending order. created_at settles entries of the same day.
  return db::query_rows(conn, ENTRY_COLUMNS "AND case_id = ?1 ORDER BY correspondence_date DESC, created_at DESC",
                        entry_from_row, case_id);
}

Correspondence get_entry(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, ENTRY_COLUMNS "AND id = ?1", entry_from_row, id);
}

std::string create(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& slot_id,
                   const Fields& fields) {
  // A deleted slot counts as not found; a live slot of another case gets its own message. Without
  // this comparison an entry could point at a slot outside its case.
  if (slot_id) {
    auto slot_case =
        w.conn.query_opt_text("SELECT case_id FROM byggesak_slots WHERE id = ?1 AND deleted_at IS NULL", *slot_id);
    if (!slot_case) throw AppError::invalid("byggesak slot not found: " + *slot_id);
    if (*slot_case != case_id) throw AppError::invalid("slot belongs to a different byggesak case");
  }
  // The case is not looked up: without a slot only the foreign key guards
  // the case id, and the entries of a case are listed whether or not it is
  // live.
  std::string id = new_uuid();
  // ?8 fills both created_at and updated_at, so a new entry starts with the two equal. The file
  // columns are left out and stay null until attach_file.
  w.conn.execute(
      "INSERT INTO byggesak_correspondence (id, case_id, slot_id, direction, counterpart, correspondence_date, "
      "note, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      id, case_id, slot_id, fields.direction, fields.counterpart, fields.correspondence_date, fields.note, w.now());
  w.log(kTable, id, "insert");
  return id;
}

void update(dispatch::Write& w, const std::string& id, const Fields& fields) {
  // The liveness test sits in the UPDATE itself, so no separate lookup is needed. SQLite counts
  // matched rows even when the values are unchanged, so zero means a missing or deleted entry, not
  // an identical edit.
  const int64_t changed = w.conn.execute(
      "UPDATE byggesak_correspondence SET direction = ?1, counterpart = ?2, correspondence_date = ?3, note = ?4, "
      "updated_at = ?5 WHERE id = ?6 AND deleted_at IS NULL",
      fields.direction, fields.counterpart, fields.correspondence_date, fields.note, w.now(), id);
  if (changed == 0) entry_not_found(id);
  w.log(kTable, id, "update");
}

void remove(dispatch::Write& w, const std::string& id) {
  // Removing an entry twice fails the second time as not found, which keeps the first deletion
  // time.
  const int64_t changed = w.conn.execute(
      "UPDATE byggesak_correspondence SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
      w.now(), id);
  if (changed == 0) entry_not_found(id);
  w.log(kTable, id, "delete");
}

void attach_file(dispatch::Write& w, const std::string& id, const std::string& file_name, std::string_view data_url) {
  // Must come first: an unknown id then stores no blob, and the UPDATE below tests neither
  // deleted_at nor its row count.
  require_live_entry(w.conn, id);
  StoredFile file = store_correspondence_blob(w.conn, data_url, w.now());
  w.conn.execute(
      "UPDATE byggesak_correspondence SET blob_hash = ?1, file_name = ?2, file_mime = ?3, updated_at = ?4 "
      "WHERE id = ?5",
      file.hash, file_name, file.mime, w.now(), id);
  w.log(kTable, id, "update", "blob_hash", std::nullopt, dispatch::json_text(file.hash));
}

void detach_file(dispatch::Write& w, const std::string& id) {
  // Selects an expression so that one read separates two cases: no row means no live entry, while
  // a row holding 0 means an entry without a file.
  auto st = w.conn.prepare("SELECT blob_hash IS NOT NULL FROM byggesak_correspondence WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) entry_not_found(id);
  const bool has_file = st.get_bool(0);
  // Ends the read before the same table is written; a statement left unfinished would keep its
  // SQLite read open.
  st.reset();
  // Returns before the UPDATE and the log, so updated_at does not move and no change row appears.
  if (!has_file) return;
  w.conn.execute(
      "UPDATE byggesak_correspondence SET blob_hash = NULL, file_name = NULL, file_mime = NULL, updated_at = ?1 "
      "WHERE id = ?2",
      w.now(), id);
  w.log(kTable, id, "update", "blob_hash");
}

FileRef file_ref(db::Connection& conn, std::string_view id) {
  return db::query_row(
      conn, "SELECT blob_hash, file_name, file_mime FROM byggesak_correspondence WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return FileRef{st.get_opt_text(0), st.get_opt_text(1), st.get_opt_text(2)};
      },
      id);
}

std::string_view extension_for(const std::optional<std::string>& mime) {
  // Only a missing type falls back to PDF; an unrecognised one reaches "bin". The comparisons are
  // case-sensitive, so "IMAGE/PNG" also gives "bin". The returned views point at literals and
  // outlive the argument.
  const std::string_view type = mime ? std::string_view(*mime) : "application/pdf";
  if (type == "image/png") return "png";
  if (type == "image/jpeg") return "jpg";
  if (type == "image/webp") return "webp";
  if (type == "application/pdf") return "pdf";
  return "bin";
}

std::optional<LatestCorrespondence> latest_entry(db::Connection& conn) {
  // The join drops entries whose case is deleted, which list_for_case does not do. If a deleted
  // case has a letter dated 2024-06-01 and a live one has 2024-05-20, the May letter is returned.
  auto st = conn.prepare(
      "SELECT c.correspondence_date, c.direction FROM byggesak_correspondence c "
      "JOIN byggesak_cases k ON k.id = c.case_id AND k.deleted_at IS NULL WHERE c.deleted_at IS NULL "
      "ORDER BY c.correspondence_date DESC, c.created_at DESC LIMIT 1");
  if (!st.step()) return std::nullopt;
  return LatestCorrespondence{st.get_text(0), st.get_text(1)};
}

}  // namespace mosk::byggesak::correspondence
