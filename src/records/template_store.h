#pragma once
// The template store's rules for document, project and permit-case templates,
// as pure routines over names, records and file texts: safe ids, the listing
// of a folder, the checks of saving and deleting, and the attachment checks
// of applying a permit-case template.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/templates.h"

namespace mosk::records {

// The list entry of a document or project template.
DocumentTemplateSummary summary_of(const DocumentTemplate& t);
DocumentTemplateSummary summary_of(const Template& t);

// Non-empty, only ASCII letters, digits, "-" and "_".
bool is_safe_file_name(std::string_view id);
bool is_builtin_id(std::string_view id);
// Throws AppError::invalid("invalid id: " + id) unless the id is safe.
void require_safe_id(std::string_view id);

// One file of a template folder as listed: its name and its text (none when
// it could not be read).
struct FolderFile {
  std::string name;
  std::optional<std::string> text;
};

// The user templates of a folder listing, as the list shows them: files named
// "<stem>.json" whose text reads as the record, with is_builtin false, stably
// sorted by name bytes. Each keeps the id written inside it, even when that
// differs from the file's stem or repeats a built-in's id: such a file is
// still the user's, and hiding it would leave it neither visible nor
// deletable. Other files are left out.
std::vector<DocumentTemplate> list_user_document_templates(const std::vector<FolderFile>& files);
std::vector<Template> list_user_project_templates(const std::vector<FolderFile>& files);
std::vector<ByggesakTemplate> list_byggesak_templates(const std::vector<FolderFile>& files);

// A user template file's text as got by id: the record with is_builtin false.
// Throws json::ReadError when it does not read.
DocumentTemplate read_user_document_template(std::string_view text);
Template read_user_project_template(std::string_view text);

enum class TemplateFamily { Document, Project };
// The checks of saving a document or project template, in order: trimmed
// name not empty, no built-in id, an empty id replaced by a new UUID;
// is_builtin becomes false. Throws AppError::invalid. The caller resolves
// (and makes) the folder, then checks the id with require_safe_id.
DocumentTemplate prepare_save(DocumentTemplate t);
Template prepare_save(Template t);
// Deleting refuses built-in ids; the caller resolves the folder, then checks
// the id with require_safe_id.
void check_delete(std::string_view id);

// Saving a permit-case template, before its blobs are copied: the name
// check, then an empty id replaced by a new UUID. Each attachment hash is
// checked (require_safe_id) as its blob is copied under the project lock,
// and the id itself after the blobs are copied.
ByggesakTemplate prepare_byggesak_save(ByggesakTemplate t);
// Every attachment hash, in section then slot order.
std::vector<std::string> attachment_hashes(const ByggesakTemplate& t);

// The bytes of an attachment when applying a template: only a hash of 64
// lower-case hex digits is looked up, and only bytes whose SHA-256 is that
// hash are returned; none otherwise (the attachment is left out).
using BlobReader = std::function<std::optional<std::string>(const std::string& hash)>;
std::optional<std::string> load_attachment_blob(std::string_view blob_hash, const BlobReader& read_blob);

// What a slot becomes in a case: its type when it is one of "form",
// "drawing", "document" and "file", else "form" with a source address and
// "file" without; the applicability note only for a "conditional" slot.
std::string applied_slot_type(const ByggesakTemplateSlot& slot);
std::optional<std::string> applied_applicability_note(const ByggesakTemplateSlot& slot);

}  // namespace mosk::records
