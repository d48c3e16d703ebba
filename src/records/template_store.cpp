/*
 * Applies the template rules without touching the disk: listings arrive as file texts and blobs
 * come through a callback. Listing filters, reads and sorts in one shared helper, and saving
 * documents and projects shares another that checks name and id. Both paths force is_builtin to
 * false for those two kinds, whatever the input said; permit-case templates take a shorter path
 * that does not set it.
 */
#include "records/template_store.h"

#include <algorithm>
#include <filesystem>

#include "error/app_error.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::records {

namespace {

// The stem of "<stem>.json"; none for any other name.
std::optional<std::string> json_stem(const std::string& name) {
  // The match is case-sensitive and uses the last dot: "a.b.json" gives "a.b", while "a.JSON" and
  // a bare ".json" give none.
  std::filesystem::path p(name);
  if (p.extension() != ".json") return std::nullopt;
  return p.stem().string();
}

template <class T>
std::vector<T> list_folder(const std::vector<FolderFile>& files) {
  std::vector<T> out;
  for (const FolderFile& f : files) {
    std::optional<std::string> stem = json_stem(f.name);
    if (!stem || !f.text) continue;
    // A text that does not read is skipped, so one bad file does not hide the others. Other
    // exceptions still reach the caller.
    try {
      out.push_back(json::read_text<T>(*f.text));
    } catch (const json::ReadError&) {
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.name < b.name; });
  return out;
}

// Only the check uses the trimmed name; the template keeps its surrounding spaces.
void check_name(const std::string& name) {
  if (trim(name).empty()) throw AppError::invalid("template name cannot be empty");
}

// The built-in check looks at the id as given, before an empty one is replaced. The caller must
// use the returned record, since only that one carries the new id.
template <class T>
T prepare(T t, std::string_view builtin_message) {
  check_name(t.name);
  if (is_builtin_id(t.id)) throw AppError::invalid(std::string(builtin_message));
  if (t.id.empty()) t.id = new_uuid();
  t.is_builtin = false;
  return t;
}

}  // namespace

DocumentTemplateSummary summary_of(const DocumentTemplate& t) {
  return DocumentTemplateSummary{t.id, t.name, t.description, t.is_builtin};
}
DocumentTemplateSummary summary_of(const Template& t) {
  return DocumentTemplateSummary{t.id, t.name, t.description, t.is_builtin};
}

bool is_safe_file_name(std::string_view id) {
  if (id.empty()) return false;
  // Dots, slashes and colons fail, so a passing id cannot leave its folder, and an id starting
  // with "builtin:" fails as well.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// substr(0, 8) gives a shorter piece for a short id, which then compares unequal, so no length
// check is needed.
bool is_builtin_id(std::string_view id) { return id.substr(0, 8) == "builtin:"; }

void require_safe_id(std::string_view id) {
  if (!is_safe_file_name(id)) throw AppError::invalid("invalid id: " + std::string(id));
}

std::vector<DocumentTemplate> list_user_document_templates(const std::vector<FolderFile>& files) {
  auto out = list_folder<DocumentTemplate>(files);
  for (auto& t : out) t.is_builtin = false;
  return out;
}
std::vector<Template> list_user_project_templates(const std::vector<FolderFile>& files) {
  auto out = list_folder<Template>(files);
  for (auto& t : out) t.is_builtin = false;
  return out;
}
std::vector<ByggesakTemplate> list_byggesak_templates(const std::vector<FolderFile>& files) {
  return list_folder<ByggesakTemplate>(files);
}

DocumentTemplate read_user_document_template(std::string_view text) {
  auto t = json::read_text<DocumentTemplate>(text);
  t.is_builtin = false;
  return t;
}
Template read_user_project_template(std::string_view text) {
  auto t = json::read_text<Template>(text);
  t.is_builtin = false;
  return t;
}

DocumentTemplate prepare_save(DocumentTemplate t) {
  return prepare(std::move(t), "cannot overwrite a built-in template - create a new one instead");
}
Template prepare_save(Template t) {
  return prepare(std::move(t), "cannot overwrite a built-in template \u2014 create a new one instead");
}

void check_delete(std::string_view id) {
  if (is_builtin_id(id)) throw AppError::invalid("cannot delete a built-in template");
}

ByggesakTemplate prepare_byggesak_save(ByggesakTemplate t) {
  check_name(t.name);
  if (t.id.empty()) t.id = new_uuid();
  return t;
}

// A hash used by several slots appears once for each of them.
std::vector<std::string> attachment_hashes(const ByggesakTemplate& t) {
  std::vector<std::string> out;
  for (const auto& section : t.sections)
    for (const auto& slot : section.slots)
      if (slot.attachment) out.push_back(slot.attachment->blob_hash);
  return out;
}

std::optional<std::string> load_attachment_blob(std::string_view blob_hash, const BlobReader& read_blob) {
  // Checked before the callback runs, so it receives only well-formed hashes.
  if (!is_sha256_hex(blob_hash)) return std::nullopt;
  std::optional<std::string> bytes = read_blob(std::string(blob_hash));
  if (!bytes || sha256_hex(*bytes) != blob_hash) return std::nullopt;
  return bytes;
}

std::string applied_slot_type(const ByggesakTemplateSlot& slot) {
  if (slot.type)
    for (std::string_view t : {"form", "drawing", "document", "file"})
      if (*slot.type == t) return *slot.type;
  // An unlisted type such as "photo" also lands here: "form" with a source address, even an empty
  // one, else "file".
  return slot.source_url ? "form" : "file";
}

std::optional<std::string> applied_applicability_note(const ByggesakTemplateSlot& slot) {
  if (slot.applicability != "conditional") return std::nullopt;
  // May still be none when a conditional slot has no note.
  return slot.applicability_note;
}

}  // namespace mosk::records
