#pragma once
// Document, project and permit-case templates: the records of the user
// template files (one pretty JSON file per template, named by its id) and the
// store's checks, as pure routines over names, records and file texts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

struct DocumentTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string numbering_style;
  std::string content_json;
  bool is_builtin = false;
  bool operator==(const DocumentTemplate&) const = default;
};
inline auto json_record(json::Tag<DocumentTemplate>) {
  using R = DocumentTemplate;
  return json::record<R>("DocumentTemplate", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description),
                         json::field("numbering_style", &R::numbering_style),
                         json::field("content_json", &R::content_json), json::field("is_builtin", &R::is_builtin));
}

struct TemplateProduct {
  std::string name;
  std::optional<std::string> room;
  std::optional<std::string> category;
  bool operator==(const TemplateProduct&) const = default;
};
inline auto json_record(json::Tag<TemplateProduct>) {
  using R = TemplateProduct;
  return json::record<R>("TemplateProduct", json::field("name", &R::name), json::field("room", &R::room),
                         json::field("category", &R::category));
}

struct Template {
  std::string id;
  std::string name;
  std::string description;
  std::vector<TemplateProduct> products;
  bool is_builtin = false;
  bool operator==(const Template&) const = default;
};
inline auto json_record(json::Tag<Template>) {
  using R = Template;
  return json::record<R>("Template", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description), json::field("products", &R::products),
                         json::field("is_builtin", &R::is_builtin));
}

struct DocumentTemplateSummary {
  std::string id;
  std::string name;
  std::string description;
  bool is_builtin = false;
  bool operator==(const DocumentTemplateSummary&) const = default;
};
inline auto json_record(json::Tag<DocumentTemplateSummary>) {
  using R = DocumentTemplateSummary;
  return json::record<R>("DocumentTemplateSummary", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description), json::field("is_builtin", &R::is_builtin));
}

struct ByggesakTemplateAttachment {
  std::string blob_hash;
  std::string file_name;
  std::string mime;
  bool operator==(const ByggesakTemplateAttachment&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateAttachment>) {
  using R = ByggesakTemplateAttachment;
  return json::record<R>("ByggesakTemplateAttachment", json::field("blob_hash", &R::blob_hash),
                         json::field("file_name", &R::file_name), json::field("mime", &R::mime));
}

struct ByggesakTemplateSlot {
  std::string title;
  std::string applicability;
  std::optional<std::string> applicability_note;
  std::optional<std::string> source_url;
  double position = 0;
  std::optional<std::string> type;
  std::optional<ByggesakTemplateAttachment> attachment;
  std::optional<std::string> notes;
  bool operator==(const ByggesakTemplateSlot&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateSlot>) {
  using R = ByggesakTemplateSlot;
  return json::record<R>("ByggesakTemplateSlot", json::field("title", &R::title),
                         json::field("applicability", &R::applicability),
                         json::field("applicability_note", &R::applicability_note),
                         json::field("source_url", &R::source_url), json::field("position", &R::position),
                         json::field("type", &R::type).or_default(),
                         json::field("attachment", &R::attachment).or_default(),
                         json::field("notes", &R::notes).or_default());
}

struct ByggesakTemplateSection {
  std::string name;
  double position = 0;
  std::vector<ByggesakTemplateSlot> slots;
  std::optional<std::string> summary;
  std::optional<std::string> notes;
  bool operator==(const ByggesakTemplateSection&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateSection>) {
  using R = ByggesakTemplateSection;
  return json::record<R>("ByggesakTemplateSection", json::field("name", &R::name),
                         json::field("position", &R::position), json::field("slots", &R::slots),
                         json::field("summary", &R::summary).or_default(),
                         json::field("notes", &R::notes).or_default());
}

struct ByggesakTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::vector<ByggesakTemplateSection> sections;
  bool operator==(const ByggesakTemplate&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplate>) {
  using R = ByggesakTemplate;
  return json::record<R>("ByggesakTemplate", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description), json::field("sections", &R::sections));
}

struct ByggesakTemplateSummary {
  std::string id;
  std::string name;
  std::string description;
  int64_t section_count = 0;
  int64_t slot_count = 0;
  bool operator==(const ByggesakTemplateSummary&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateSummary>) {
  using R = ByggesakTemplateSummary;
  return json::record<R>("ByggesakTemplateSummary", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description),
                         json::field("section_count", &R::section_count), json::field("slot_count", &R::slot_count));
}

DocumentTemplateSummary summary_of(const DocumentTemplate& t);
DocumentTemplateSummary summary_of(const Template& t);
ByggesakTemplateSummary summary_of(const ByggesakTemplate& t);

// ---- the template store's rules ----------------------------------------------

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
// "<id>.json" whose text reads as the record and whose inner id equals the
// file's stem (so each listed id gets and deletes that same file), with
// is_builtin false, stably sorted by name bytes. Other files are left out.
std::vector<DocumentTemplate> list_user_document_templates(const std::vector<FolderFile>& files);
std::vector<Template> list_user_project_templates(const std::vector<FolderFile>& files);
std::vector<ByggesakTemplate> list_byggesak_templates(const std::vector<FolderFile>& files);

// A user template file's text as got by id: the record with is_builtin false.
// Throws json::ReadError when it does not read.
DocumentTemplate read_user_document_template(std::string_view text);
Template read_user_project_template(std::string_view text);

enum class TemplateFamily { Document, Project };
// The checks of saving a document or project template, in order: trimmed
// name not empty, no built-in id, an empty id replaced by a new UUID, a safe
// id; is_builtin becomes false. Throws AppError::invalid.
DocumentTemplate prepare_save(DocumentTemplate t);
Template prepare_save(Template t);
// Deleting refuses built-in ids and unsafe ids.
void check_delete(std::string_view id);

// Saving a permit-case template, before its blobs are copied: the name
// check, then an empty id replaced by a new UUID, then every attachment's
// hash a safe name. The id itself is checked (require_safe_id) after the
// blobs are copied.
ByggesakTemplate prepare_byggesak_save(ByggesakTemplate t);
// Every attachment hash, in section then slot order.
std::vector<std::string> attachment_hashes(const ByggesakTemplate& t);

// The bytes of an attachment when applying a template: only a hash of 64
// lower-case hex digits is looked up, and only bytes whose SHA-256 is that
// hash are returned; none otherwise (the attachment is left out).
using BlobReader = std::function<std::optional<std::string>(const std::string& hash)>;
std::optional<std::string> load_attachment_blob(std::string_view blob_hash, const BlobReader& read_blob);

}  // namespace mosk::records
