/*
 * Copies a template's sections, slots and attached files into a live case under fresh ids, and
 * collects the records for the reply. Order matters: a section is inserted before the slots that
 * name it, and a slot before its attachment, because attach_blob looks the slot up. Section and
 * slot inserts are each logged as they are made, and the write is touched once at the end.
 */
#include "byggesak/case_templates/apply.h"

#include "byggesak/attachments.h"
#include "error/app_error.h"
#include "records/template_store.h"
#include "util/files.h"
#include "util/ids.h"

namespace mosk::byggesak::case_templates {

namespace {

using records::ByggesakSection;
using records::ByggesakSlot;

// A case without live sections gives 0, and so does a database error, which is swallowed here and
// not passed on.
double base_position(db::Connection& conn, const std::string& case_id) {
  try {
    return conn.query_double(
        "SELECT COALESCE(MAX(position), 0) FROM byggesak_sections WHERE case_id = ?1 AND deleted_at IS NULL", case_id);
  } catch (const db::SqliteError&) {
    return 0;
  }
}

}  // namespace

records::ByggesakTemplateApplied apply_to_case(dispatch::Write& w, const std::string& case_id,
                                               const records::ByggesakTemplate& t,
                                               const std::filesystem::path& blobs) {
  if (!w.conn.query_opt_text("SELECT 'live' FROM byggesak_cases WHERE id = ?1 AND deleted_at IS NULL", case_id))
    throw AppError::invalid("byggesak case not found: " + case_id);
  // Read once, before the loop adds sections of its own. If the highest position is 4, three
  // template sections take 5, 6 and 7.
  const double base = base_position(w.conn, case_id);
  const records::BlobReader read_blob = [&](const std::string& hash) { return read_file_if_present(blobs / hash); };
  records::ByggesakTemplateApplied out;
  for (size_t i = 0; i < t.sections.size(); ++i) {
    const auto& from = t.sections[i];
    // The reply's record is built by hand and not read back, so its values must agree with the
    // INSERT below.
    ByggesakSection section{new_uuid(), case_id,    from.name, base + static_cast<double>(i) + 1, false,
                            w.now(),    w.now(),    "template", from.summary,                     from.notes};
    w.conn.execute(
        "INSERT INTO byggesak_sections (id, case_id, name, position, origin, summary, notes, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, 'template', ?5, ?6, ?7, ?7)",
        section.id, case_id, section.name, section.position, section.summary, section.notes, w.now());
    w.log("byggesak_sections", section.id, "insert");
    for (size_t j = 0; j < from.slots.size(); ++j) {
      const auto& s = from.slots[j];
      ByggesakSlot slot;
      slot.id = new_uuid();
      slot.case_id = case_id;
      slot.section_id = section.id;
      slot.title = s.title;
      slot.applicability = s.applicability;
      slot.applicability_note = records::applied_applicability_note(s);
      // The INSERT names no status column, so the stored value is the table's default; this one
      // goes only into the reply.
      slot.status = "draft";
      slot.notes = s.notes;
      // The section is new and has no slots yet, so positions start at 1.
      slot.position = static_cast<double>(j) + 1;
      slot.created_at = slot.updated_at = w.now();
      slot.source_url = s.source_url;
      slot.type = records::applied_slot_type(s);
      w.conn.execute(
          "INSERT INTO byggesak_slots (id, case_id, section_id, title, applicability, applicability_note, "
          "source_url, type, notes, position, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
          slot.id, case_id, section.id, slot.title, slot.applicability, slot.applicability_note, slot.source_url,
          slot.type, slot.notes, slot.position, w.now());
      w.log("byggesak_slots", slot.id, "insert");
      if (s.attachment) {
        const auto& a = *s.attachment;
        // The hash is about to serve as a file name under `blobs`, so this check must precede the
        // load.
        records::require_safe_id(a.blob_hash);
        // When no bytes come back, the slot is kept without an attachment and the rest of the
        // template still applies.
        if (auto bytes = records::load_attachment_blob(a.blob_hash, read_blob)) {
          // attach_blob sets the pointer in the database; storing the id here keeps the reply's
          // slot in step. The slot is new, so the attachment always gets a row with ordinal 1.
          slot.current_attachment_id =
              attachments::attach_blob(w.conn, slot.id, a.file_name, a.mime, a.blob_hash, *bytes, w.now());
          out.attachments.push_back(attachments::get_attachment(w.conn, *slot.current_attachment_id));
        }
      }
      out.slots.push_back(std::move(slot));
    }
    // Moved only now, since the slots above needed section.id.
    out.sections.push_back(std::move(section));
  }
  w.touch();
  return out;
}

}  // namespace mosk::byggesak::case_templates
