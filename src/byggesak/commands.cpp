/*
 * Turns the permit commands into calls on the case, section, slot, attachment, correspondence,
 * form and date modules, and their results into JSON. The usual path is to read the arguments,
 * check them, then do the database work in one dispatch::read or dispatch::write. Writes that
 * answer with a row or list mostly read it back inside the same write, so the reply shows what was
 * stored. Checks that need the user library run before the project is locked. The kCommands table
 * ties each command name to its handler, and commands() hands that table out.
 */
#include "byggesak/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "byggesak/attachments.h"
#include "byggesak/cases/cases.h"
#include "byggesak/correspondence.h"
#include "byggesak/date_categories.h"
#include "byggesak/export_bundle.h"
#include "byggesak/form_values.h"
#include "byggesak/header.h"
#include "byggesak/sections.h"
#include "byggesak/slots.h"
#include "byggesak/temp_copy.h"
#include "dispatch/failure.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "json/record.h"
#include "library/categories/permit_documents.h"
#include "library/categories/permit_dates.h"
#include "library/user_library.h"
#include "util/time.h"

namespace mosk::byggesak {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;
using OptText = std::optional<std::string>;

// Argument checks run before any lock, so a bad value is refused even with
// no project open.

// ---- cases -----------------------------------------------------------------

constexpr std::string_view kCaseNameEmpty = "case name cannot be empty";

// list_cases already has the shape of a read callback, so it is passed without a lambda.
Json byggesak_case_list(const Args&, Ctx& ctx) { return dispatch::read_reply(ctx, cases::list_cases); }

// Both arguments are read before either is checked, so a failure to read caseType comes ahead of
// the empty-name error.
Json byggesak_case_create(const Args& args, Ctx& ctx) {
  auto raw_name = args.get<std::string>("name");
  auto case_type = args.get_opt<std::string>("caseType");
  auto name = rules::require_name(raw_name, kCaseNameEmpty);
  cases::check_case_type(case_type);
  // create_case returns only the id; reading the case back in the same write adds the position,
  // timestamps and derived track that the caller did not send.
  return dispatch::write_reply(
      ctx, [&](Write& w) { return cases::get_case(w.conn, cases::create_case(w, name, case_type)); });
}

Json byggesak_case_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = rules::require_name(args.get<std::string>("newName"), kCaseNameEmpty);
  // rename_case refuses a missing or deleted case with an Invalid error, so get_case after it
  // finds a row. When the name is unchanged nothing is written, and the reply is the case as it
  // stands.
  return dispatch::write_reply(ctx, [&](Write& w) {
    cases::rename_case(w, id, name);
    return cases::get_case(w.conn, id);
  });
}

// A caseType of none passes the check and clears the stored type. The reply is the whole case
// because the review track can change together with the type.
Json byggesak_case_set_type(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto case_type = args.get_opt<std::string>("caseType");
  cases::check_case_type(case_type);
  return dispatch::write_reply(ctx, [&](Write& w) {
    cases::set_case_type(w, id, case_type);
    return cases::get_case(w.conn, id);
  });
}

Json byggesak_case_set_country(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto country = args.get<std::string>("country");
  // The set is checked here because set_country stores whatever it is given.
  cases::check_country(country);
  return dispatch::write_reply(ctx, [&](Write& w) {
    cases::set_country(w, id, country);
    return cases::get_case(w.conn, id);
  });
}

// Replaces the whole set of inputs in one go: an argument that comes as none clears its stored
// value. Sending only applicationSubmittedDate therefore clears the other five dates and the
// review track.
Json byggesak_case_set_deadline_inputs(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // The values fill DeadlineInputs by position. The members share one type, so two swapped lines
  // would still compile and store dates in the wrong columns.
  cases::DeadlineInputs in{args.get_opt<std::string>("neighborNoticeSentDate"),
                           args.get_opt<std::string>("applicationSubmittedDate"),
                           args.get_opt<std::string>("supplementRequestedDate"),
                           args.get_opt<std::string>("supplementProvidedDate"),
                           args.get_opt<std::string>("extendedProcessingDeadlineDate"),
                           args.get_opt<std::string>("permitGrantedDate"),
                           args.get_opt<std::string>("reviewTrack")};
  // Only the sent values are compared, not the stored ones, so a supplementProvidedDate needs its
  // supplementRequestedDate in the same call even if the case already has one.
  cases::check_deadline_inputs(in);
  return dispatch::write_reply(ctx, [&](Write& w) {
    cases::set_deadline_inputs(w, id, in);
    return cases::get_case(w.conn, id);
  });
}

Json byggesak_case_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // delete_case also takes the sections, slots and correspondence of the case with it, so nothing
  // is left to read back and the reply is null.
  dispatch::write(ctx, [&](Write& w) { cases::delete_case(w, id); });
  return nullptr;
}

Json byggesak_case_header_list(const Args&, Ctx& ctx) {
  // The day comes from the context's clock and is taken once, so the headers in one reply are all
  // computed for the same day.
  Date today = date_of(ctx.clock());
  return dispatch::read_reply(ctx, [&](db::Connection& conn) { return header::list_case_headers(conn, today); });
}

// ---- sections --------------------------------------------------------------

constexpr std::string_view kSectionNameEmpty = "section name cannot be empty";

Json byggesak_section_list(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  return dispatch::read_reply(ctx, [&](db::Connection& conn) { return sections::list_for_case(conn, case_id); });
}

Json byggesak_section_create(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto raw_name = args.get<std::string>("name");
  // An absent origin becomes "custom" and then goes through the same set check as one that was
  // sent.
  auto origin = args.get_opt<std::string>("origin").value_or("custom");
  auto name = rules::require_name(raw_name, kSectionNameEmpty);
  rules::require_in_set(sections::kAllowedOrigins, origin, "origin must be one of: ");
  return dispatch::write_reply(
      ctx, [&](Write& w) { return sections::get_section(w.conn, sections::create_section(w, case_id, name, origin)); });
}

Json byggesak_section_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = rules::require_name(args.get<std::string>("newName"), kSectionNameEmpty);
  // As with cases, the change comes before the read-back in one write, so the reply cannot show a
  // state from between two commands.
  return dispatch::write_reply(ctx, [&](Write& w) {
    sections::rename_section(w, id, name);
    return sections::get_section(w.conn, id);
  });
}

Json byggesak_section_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { sections::delete_section(w, id); });
  return nullptr;
}

Json byggesak_section_reorder(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto ordered = args.get<std::vector<std::string>>("orderedIds");
  // The reply is the full section list, because moving one section can shift the place of others.
  return dispatch::write_reply(ctx, [&](Write& w) {
    sections::reorder_sections(w, case_id, ordered);
    return sections::list_for_case(w.conn, case_id);
  });
}

Json byggesak_section_set_collapsed(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  bool collapsed = args.get<bool>("collapsed");
  return dispatch::write_reply(ctx, [&](Write& w) {
    sections::set_collapsed(w, id, collapsed);
    return sections::get_section(w.conn, id);
  });
}

// Shared body of the notes and summary commands. The key names the argument and the column says
// where the text goes, so the two must be passed as a matching pair. The text goes through
// trimmed_or_null first, and none is passed on as a value of its own.
Json set_section_text(const Args& args, Ctx& ctx, std::string_view key, sections::TextColumn column) {
  auto id = args.get<std::string>("id");
  auto value = rules::trimmed_or_null(args.get_opt<std::string>(key));
  return dispatch::write_reply(ctx, [&](Write& w) {
    sections::set_text(w, id, column, value);
    return sections::get_section(w.conn, id);
  });
}

Json byggesak_section_set_notes(const Args& args, Ctx& ctx) {
  return set_section_text(args, ctx, "notes", sections::TextColumn::Notes);
}

Json byggesak_section_set_summary(const Args& args, Ctx& ctx) {
  return set_section_text(args, ctx, "summary", sections::TextColumn::Summary);
}

// ---- slots -----------------------------------------------------------------

constexpr std::string_view kSlotTitleEmpty = "slot title cannot be empty";

Json byggesak_slot_list(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  return dispatch::read_reply(ctx, [&](db::Connection& conn) { return slots::list_for_case(conn, case_id); });
}

// The sectionId is optional and is handed on as none when absent. The title is required and must
// pass the name check; the sourceUrl is optional.
Json byggesak_slot_create(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto section_id = args.get_opt<std::string>("sectionId");
  auto raw_title = args.get<std::string>("title");
  auto source_url = rules::trimmed_or_null(args.get_opt<std::string>("sourceUrl"));
  auto title = rules::require_name(raw_title, kSlotTitleEmpty);
  // create_slot returns the new id, which get_slot uses at once in the same write to build the
  // reply.
  return dispatch::write_reply(ctx, [&](Write& w) {
    return slots::get_slot(w.conn, slots::create_slot(w, case_id, section_id, title, source_url));
  });
}

Json byggesak_slot_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto title = rules::require_name(args.get<std::string>("newTitle"), kSlotTitleEmpty);
  return dispatch::write_reply(ctx, [&](Write& w) {
    slots::rename_slot(w, id, title);
    return slots::get_slot(w.conn, id);
  });
}

Json byggesak_slot_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { slots::delete_slot(w, id); });
  return nullptr;
}

// The new order applies to the slots of one case and sectionId, but the reply lists the slots of
// the whole case.
Json byggesak_slot_reorder(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto section_id = args.get_opt<std::string>("sectionId");
  auto ordered = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](Write& w) {
    slots::reorder_slots(w, case_id, section_id, ordered);
    return slots::list_for_case(w.conn, case_id);
  });
}

// Common end of the single-field slot commands. A FieldChange holds the columns to write with
// their values, then one field name and that field's new value as JSON text. Callers check the
// value first; this only writes it and reads the slot back.
Json set_slot_fields(Ctx& ctx, const std::string& id, const slots::FieldChange& change) {
  return dispatch::write_reply(ctx, [&](Write& w) {
    slots::set_fields(w, id, change);
    return slots::get_slot(w.conn, id);
  });
}

// Both branches are spelled as db::Value so that the conditional has one type; none becomes a
// database null and not an empty text.
db::Value text_value(const OptText& text) { return text ? db::Value(*text) : db::Value(db::Null{}); }

Json byggesak_slot_set_type(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto type = args.get<std::string>("slotType");
  rules::require_in_set(slots::kAllowedSlotType, type, "type must be one of: ");
  // The same word is given twice, bare as the column value and as JSON text for the second part of
  // the change.
  return set_slot_fields(ctx, id, {{{"type", type}}, "type", dispatch::json_text(type)});
}

Json byggesak_slot_set_status(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto status = args.get<std::string>("status");
  rules::require_in_set(slots::kAllowedStatus, status, "status must be one of: ");
  return set_slot_fields(ctx, id, {{{"status", status}}, "status", dispatch::json_text(status)});
}

Json byggesak_slot_set_done(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  bool done = args.get<bool>("done");
  // The column takes the integer 1 or 0, while the accompanying JSON text is true or false.
  return set_slot_fields(ctx, id, {{{"done", int64_t{done ? 1 : 0}}}, "done", done ? "true" : "false"});
}

Json byggesak_slot_set_notes(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto notes = rules::trimmed_or_null(args.get_opt<std::string>("notes"));
  // Notes may be none, hence text_value for the column and json_text_or_null for the text; the
  // plain json_text used for type and status takes a value that is present.
  return set_slot_fields(ctx, id, {{{"notes", text_value(notes)}}, "notes", dispatch::json_text_or_null(notes)});
}

// Sets two columns together, the applicability and its note, so that a note cannot outlive the
// state it explains.
Json byggesak_slot_set_applicability(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto applicability = args.get<std::string>("applicability");
  rules::require_in_set(slots::kAllowedApplicability, applicability, "applicability must be one of: ");
  // The note belongs to a conditional slot only; it is kept as typed.
  auto note = args.get_opt<std::string>("applicabilityNote");
  // A note of only blanks counts as none. "conditional" with a real note keeps it untrimmed; any
  // other applicability drops the note even if one was sent.
  if (applicability != "conditional" || (note && rules::is_blank(*note))) note.reset();
  // The note column is written on each call, so leaving "conditional" also clears a note stored
  // earlier. The field name and text mention only the applicability.
  return set_slot_fields(ctx, id,
                         {{{"applicability", applicability}, {"applicability_note", text_value(note)}},
                          "applicability",
                          dispatch::json_text(applicability)});
}

// Stores the category's id together with its name, so the name can be read from the project
// without asking the library. A categoryId of none leaves both empty and clears the category.
Json byggesak_slot_set_category(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto category_id = args.get_opt<std::string>("categoryId");
  OptText name;
  if (category_id) {
    // Standard categories work while signed out; custom ones need the
    // library, asked before the project lock is taken.
    if (auto builtin = library::categories::permit_documents::builtin_by_key(*category_id)) {
      name = std::string(*builtin);
    } else if (!library::is_open(ctx.states.library)) {
      // Reached only when the key is not a standard one, so being signed out blocks custom
      // categories alone.
      throw AppError::invalid("cannot assign a custom category while signed out: " + *category_id);
    } else {
      name = library::categories::permit_documents::custom_category_name(ctx.states.library, *category_id);
    }
  }
  // Both columns change in one step, which keeps the stored name in line with the stored id.
  return set_slot_fields(ctx, id,
                         {{{"category_id", text_value(category_id)}, {"category_name", text_value(name)}},
                          "category_id",
                          dispatch::json_text_or_null(category_id)});
}

// ---- files: the copies opened outside ------------------------------------------

// Writes a copy of the stored content for the desktop's viewer: the bytes
// are read under a second, short hold of the project lock and written with
// no lock held.
Json open_copy(Ctx& ctx, const std::string& hash, const std::string& name, std::string_view prefix,
               std::string_view extension) {
  // The content is taken out of the read as a value of its own, so the file can be written after
  // the project is released.
  auto bytes = dispatch::read(ctx, [&](db::Connection& conn) { return attachments::blob_bytes(conn, hash); });
  // The view only points into bytes, which therefore has to live until the write below has
  // returned.
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return temp_copy::write(ctx.shell.temp_dir(), temp_copy::copy_name(prefix, hash, name, extension), view);
}

// ---- slot attachments ------------------------------------------------------

constexpr std::string_view kAttachmentsTable = "byggesak_slot_attachments";

Json byggesak_slot_attach_file(const Args& args, Ctx& ctx) {
  auto slot_id = args.get<std::string>("slotId");
  auto file_name = args.get<std::string>("fileName");
  auto data_url = args.get<std::string>("dataUrl");
  return dispatch::write_reply(ctx, [&](Write& w) {
    // attach_data_url is given the connection and the time but not the Write, so it cannot log;
    // the handler adds the change row itself.
    std::string id = attachments::attach_data_url(w.conn, slot_id, file_name, data_url, w.now());
    // "upsert" covers both a new row and a reused one, since the handler is told only the id.
    w.log(kAttachmentsTable, id, "upsert");
    return attachments::get_attachment(w.conn, id);
  });
}

// When detach returns no id nothing is logged, and the command still succeeds with a null reply.
Json byggesak_slot_detach(const Args& args, Ctx& ctx) {
  auto slot_id = args.get<std::string>("slotId");
  dispatch::write(ctx, [&](Write& w) {
    // The row stays live; "delete" records that it left the slot.
    if (auto was = attachments::detach(w.conn, slot_id, w.now())) w.log(kAttachmentsTable, *was, "delete");
  });
  return nullptr;
}

Json byggesak_slot_attachments_list(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  return dispatch::read_reply(ctx,
                              [&](db::Connection& conn) { return attachments::list_current_for_case(conn, case_id); });
}

Json byggesak_slot_attachment_open_path(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("attachmentId");
  // This first read fetches only the hash and the file name; the content is read separately in
  // open_copy.
  auto file = dispatch::read(ctx, [&](db::Connection& conn) { return attachments::file_ref(conn, id); });
  // An attachment row can exist without a content hash, so this is checked before the hash is
  // dereferenced.
  if (!file.blob_hash) throw AppError::invalid("attachment has no file");
  // The extension is fixed to pdf for slot attachments, whereas correspondence files get theirs
  // from the MIME type. The fallback name covers a row without a file name.
  return open_copy(ctx, *file.blob_hash, file.file_name.value_or("attachment.pdf"), temp_copy::kPrefix, "pdf");
}

// ---- correspondence ----------------------------------------------------------

correspondence::Fields correspondence_fields(const Args& args) {
  // Create and update both go through this, so they accept the same values. They call it before
  // opening the write, so bad fields are refused without touching the project.
  return correspondence::check_fields(args.get<std::string>("direction"), args.get_opt<std::string>("counterpart"),
                                      args.get<std::string>("correspondenceDate"),
                                      args.get_opt<std::string>("note"));
}

Json byggesak_correspondence_list(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  return dispatch::read_reply(ctx, [&](db::Connection& conn) { return correspondence::list_for_case(conn, case_id); });
}

Json byggesak_correspondence_create(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  // The slotId is optional, so an entry can be filed on the case without naming a slot.
  auto slot_id = args.get_opt<std::string>("slotId");
  auto fields = correspondence_fields(args);
  return dispatch::write_reply(ctx, [&](Write& w) {
    return correspondence::get_entry(w.conn, correspondence::create(w, case_id, slot_id, fields));
  });
}

Json byggesak_correspondence_update(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto fields = correspondence_fields(args);
  // Only the checked fields are passed on; the command takes neither a case nor a slot, so it
  // offers no way to move an entry.
  return dispatch::write_reply(ctx, [&](Write& w) {
    correspondence::update(w, id, fields);
    return correspondence::get_entry(w.conn, id);
  });
}

Json byggesak_correspondence_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { correspondence::remove(w, id); });
  return nullptr;
}

Json byggesak_correspondence_attach_file(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto file_name = args.get<std::string>("fileName");
  auto data_url = args.get<std::string>("dataUrl");
  return dispatch::write_reply(ctx, [&](Write& w) {
    // The correspondence functions receive the Write itself, so unlike the slot attachment
    // commands this handler adds no change row of its own.
    correspondence::attach_file(w, id, file_name, data_url);
    return correspondence::get_entry(w.conn, id);
  });
}

Json byggesak_correspondence_detach_file(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // The entry remains after its file is taken off, so it is read back and returned, where
  // detaching a slot's file answers null.
  return dispatch::write_reply(ctx, [&](Write& w) {
    correspondence::detach_file(w, id);
    return correspondence::get_entry(w.conn, id);
  });
}

Json byggesak_correspondence_attachment_open_path(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto file = dispatch::read(ctx, [&](db::Connection& conn) { return correspondence::file_ref(conn, id); });
  // An entry may be text only, so a missing hash is an ordinary case and is refused with its own
  // message.
  if (!file.blob_hash) throw AppError::invalid("correspondence entry has no file");
  // The fallback name carries no extension here, because the extension is derived from the stored
  // MIME type.
  return open_copy(ctx, *file.blob_hash, file.file_name.value_or("attachment"), "mosk_byggesak_correspondence_",
                   correspondence::extension_for(file.file_mime));
}

// ---- PDF forms -----------------------------------------------------------------

Json byggesak_form_values_get(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  // The optional result is unpacked by hand: no saved values give a JSON null, which the caller
  // can tell apart from an empty set of values.
  auto values = dispatch::read(ctx, [&](db::Connection& conn) { return form_values::get(conn, attachment_id); });
  if (!values) return nullptr;
  return json::to_value(*values);
}

Json byggesak_form_values_set(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  auto values_json = args.get<std::string>("valuesJson");
  return dispatch::write_reply(ctx, [&](Write& w) {
    // The save comes first, so a save that throws emits no event.
    auto saved = form_values::save(w, attachment_id, values_json);
    // The event carries only the attachment id, so a listener that needs the values has to fetch
    // them.
    w.emit("byggesak:form-values-saved", Json{{"attachment_id", attachment_id}});
    return saved;
  });
}

// The form type is looked up by content hash and not by attachment, so attachments with the same
// content share one answer. An unknown type gives null.
Json byggesak_pdf_form_type_get(const Args& args, Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  auto type = dispatch::read(ctx, [&](db::Connection& conn) { return form_values::form_type(conn, hash); });
  if (!type) return nullptr;
  return *type;
}

Json byggesak_pdf_form_type_set(const Args& args, Ctx& ctx) {
  auto hash = args.get<std::string>("hash");
  auto type = args.get<std::string>("formType");
  // The set is checked here because the value is passed straight on to set_form_type.
  rules::require_in_set(form_values::kAllowedFormType, type, "form_type must be one of: ");
  // A cached fact about the bytes, not an edit: nothing is logged and the
  // project's updated_at stays.
  dispatch::write(ctx, [&](Write& w) { form_values::set_form_type(w.conn, hash, type); });
  return nullptr;
}

Json byggesak_write_filled_pdf_temp(const Args& args, Ctx& ctx) {
  auto data_url = args.get<std::string>("dataUrl");
  auto file_name = args.get<std::string>("fileName");
  // Only the temp folder and the sent data are used; no project is read or locked, so the command
  // does not depend on an open one.
  return form_values::write_filled_copy(ctx.shell.temp_dir(), data_url, file_name);
}

// ---- export bundle ---------------------------------------------------------------

Json byggesak_case_export_bundle(const Args& args, Ctx& ctx) {
  // The files to export come entirely from the arguments, and the export works through the shell
  // without a project read.
  auto files = args.get<std::vector<records::ExportFile>>("files");
  try {
    return json::to_value(export_bundle::export_files(ctx.shell, files));
  } catch (const export_bundle::ExportError& e) {
    // Only ExportError is turned into a bare text; any other exception leaves the handler
    // unchanged.
    throw dispatch::TextFailure(e.what());  // this command answers with bare texts
  }
}

// ---- case date settings ----------------------------------------------------

Json byggesak_case_date_settings_list(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  return dispatch::read_reply(ctx, [&](db::Connection& conn) { return date_categories::list_for_case(conn, case_id); });
}

// Sets or clears the date of a custom category on one case. A value goes through two checks before
// the write, first its format and then the category in the library; clearing skips both.
Json byggesak_case_date_setting_set_value(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto category_id = args.get<std::string>("categoryId");
  auto value = args.get_opt<std::string>("dateValue");
  // This refusal comes first and holds for clearing as well, because the built-in dates live in
  // columns of the case row.
  if (library::categories::permit_dates::is_builtin_key(category_id))
    throw AppError::invalid("builtin date categories are set via byggesak_case_set_deadline_inputs, not this command");
  // Clearing needs neither a date nor the library: a value can be removed
  // while signed out and for a category the library no longer has.
  if (value) {
    if (!parse_date_strict(*value)) throw AppError::invalid("date_value must be YYYY-MM-DD: " + *value);
    // Runs outside the project write, so the library is not consulted while the project is locked.
    library::categories::permit_dates::check_custom_category(ctx.states.library, category_id);
  }
  // set_value may return no setting, so the plain write is used and none is turned into a null
  // reply.
  auto setting =
      dispatch::write(ctx, [&](Write& w) { return date_categories::set_value(w, case_id, category_id, value); });
  if (!setting) return nullptr;
  return json::to_value(*setting);
}

Json byggesak_case_date_setting_set_hidden(const Args& args, Ctx& ctx) {
  auto case_id = args.get<std::string>("caseId");
  auto category_id = args.get<std::string>("categoryId");
  bool hidden = args.get<bool>("hidden");
  // The mirror image of the command above: built-in categories can be hidden but not given a value
  // there, custom ones the other way round.
  if (!library::categories::permit_dates::is_builtin_key(category_id))
    throw AppError::invalid("only builtin date categories can be hidden");
  return dispatch::write_reply(ctx,
                               [&](Write& w) { return date_categories::set_hidden(w, case_id, category_id, hidden); });
}

// The handlers sit in an unnamed namespace, so a row here is what makes one reachable from
// outside. A new handler needs its row, and the text is the name callers use, so changing it
// breaks them even though the code still compiles.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"byggesak_case_list", byggesak_case_list},
    {"byggesak_case_create", byggesak_case_create},
    {"byggesak_case_rename", byggesak_case_rename},
    {"byggesak_case_set_type", byggesak_case_set_type},
    {"byggesak_case_set_country", byggesak_case_set_country},
    {"byggesak_case_set_deadline_inputs", byggesak_case_set_deadline_inputs},
    {"byggesak_case_delete", byggesak_case_delete},
    {"byggesak_case_header_list", byggesak_case_header_list},
    {"byggesak_section_list", byggesak_section_list},
    {"byggesak_section_create", byggesak_section_create},
    {"byggesak_section_rename", byggesak_section_rename},
    {"byggesak_section_delete", byggesak_section_delete},
    {"byggesak_section_reorder", byggesak_section_reorder},
    {"byggesak_section_set_collapsed", byggesak_section_set_collapsed},
    {"byggesak_section_set_notes", byggesak_section_set_notes},
    {"byggesak_section_set_summary", byggesak_section_set_summary},
    {"byggesak_slot_list", byggesak_slot_list},
    {"byggesak_slot_create", byggesak_slot_create},
    {"byggesak_slot_rename", byggesak_slot_rename},
    {"byggesak_slot_delete", byggesak_slot_delete},
    {"byggesak_slot_reorder", byggesak_slot_reorder},
    {"byggesak_slot_set_type", byggesak_slot_set_type},
    {"byggesak_slot_set_status", byggesak_slot_set_status},
    {"byggesak_slot_set_done", byggesak_slot_set_done},
    {"byggesak_slot_set_notes", byggesak_slot_set_notes},
    {"byggesak_slot_set_category", byggesak_slot_set_category},
    {"byggesak_slot_set_applicability", byggesak_slot_set_applicability},
    {"byggesak_case_date_settings_list", byggesak_case_date_settings_list},
    {"byggesak_case_date_setting_set_value", byggesak_case_date_setting_set_value},
    {"byggesak_case_date_setting_set_hidden", byggesak_case_date_setting_set_hidden},
    {"byggesak_slot_attach_file", byggesak_slot_attach_file},
    {"byggesak_slot_detach", byggesak_slot_detach},
    {"byggesak_slot_attachments_list", byggesak_slot_attachments_list},
    {"byggesak_slot_attachment_open_path", byggesak_slot_attachment_open_path},
    {"byggesak_correspondence_list", byggesak_correspondence_list},
    {"byggesak_correspondence_create", byggesak_correspondence_create},
    {"byggesak_correspondence_update", byggesak_correspondence_update},
    {"byggesak_correspondence_delete", byggesak_correspondence_delete},
    {"byggesak_correspondence_attach_file", byggesak_correspondence_attach_file},
    {"byggesak_correspondence_detach_file", byggesak_correspondence_detach_file},
    {"byggesak_correspondence_attachment_open_path", byggesak_correspondence_attachment_open_path},
    {"byggesak_form_values_get", byggesak_form_values_get},
    {"byggesak_form_values_set", byggesak_form_values_set},
    {"byggesak_pdf_form_type_get", byggesak_pdf_form_type_get},
    {"byggesak_pdf_form_type_set", byggesak_pdf_form_type_set},
    {"byggesak_write_filled_pdf_temp", byggesak_write_filled_pdf_temp},
    {"byggesak_case_export_bundle", byggesak_case_export_bundle},
};

}  // namespace

// The span points at a constexpr table with static lifetime, so it stays valid for the whole run
// and callers need not copy it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::byggesak
