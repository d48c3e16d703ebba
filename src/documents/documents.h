#pragma once
// In-app documents on checklist slots: a letter or statement written in the
// interface's editor instead of an attached file. A slot points at its one
// live document (byggesak_slots.current_document_id); create sets the
// pointer, delete clears it while it still names the document. The content
// is the editor's JSON text, stored as received and never rendered here.
//
// Reads take the project connection; writes take the command's Write.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permits.h"

namespace mosk::documents {

using records::Document;

// In the order the refusal lists them.
inline constexpr std::array<std::string_view, 11> kAllowedNumberingStyle = {
    "1.", "1)", "a.", "a)", "A.", "A)", "i.", "i)", "I.", "I)", "none"};
inline constexpr std::string_view kBlankContent = R"({"type":"doc","content":[]})";

// Where a new document starts: a template's, or the blank one.
struct Start {
  std::optional<std::string> template_id;
  std::string kind = "freeform";
  std::string numbering_style = "1.";
  std::string content_json = std::string(kBlankContent);
};

// The live document `id`; db::NoRowsError when there is none.
Document get_document(db::Connection& conn, std::string_view id);
// The slot's document; none when its pointer is empty. AppError Invalid
// "byggesak slot not found: ID" for a missing or deleted slot; a pointer to a
// document that is no longer live is db::NoRowsError.
std::optional<Document> get_for_slot(db::Connection& conn, std::string_view slot_id);

// The new document's id. The slot must be live and without a document
// ("slot already has a document: SLOT"). Logged, the slot stamped.
std::string create_for_slot(dispatch::Write& w, const std::string& slot_id, const std::string& title,
                            const Start& start);
// Single-field changes of a live document, neither logged nor stamped on
// the project. AppError Invalid "document not found: ID" otherwise.
enum class Column { Title, NumberingStyle, Content };
void set_column(dispatch::Write& w, const std::string& id, Column column, const std::string& value);
// Soft-deletes a live document and clears its slot's pointer when that still
// names it; logged. A missing or already deleted id changes nothing.
void delete_document(dispatch::Write& w, const std::string& id);

// Checks of the single-field changes (AppError Invalid): one of the eleven
// tokens exactly; one complete JSON value nested at most 127 deep.
void check_numbering_style(std::string_view style);
void check_content(std::string_view content_json);

}  // namespace mosk::documents
