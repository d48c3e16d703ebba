/*
 * Defines plain value structs and, beside each, a json_record overload that pairs JSON keys with
 * members. The unnamed Tag argument carries only a type, so it serves to pick the overload for one
 * struct. A permit-case template owns its sections, a section its slots and a slot its optional
 * attachment, all by value, so copying a template copies the whole tree. The macro at the end
 * lists the records once, and both the header and the instances source expand that one list.
 */
#pragma once
// Reusable templates: document templates, project templates and permit-case
// templates, with their list entries. The save commands keep each user
// template as one indented file (serialize_pretty); replies carry the compact
// form (json::to_text). The template records are also command arguments,
// read in the object or the array form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

// Built-in and user templates share this type. is_builtin starts as false, so code that makes a
// built-in one has to set it.
struct DocumentTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string numbering_style;
  // A plain string to this record: nothing here parses it or checks that it holds JSON.
  std::string content_json;
  bool is_builtin = false;
  // Defaulted, so it compares member by member, and a member added later takes part without a
  // change here.
  bool operator==(const DocumentTemplate&) const = default;
};
inline auto json_record(json::Tag<DocumentTemplate>) {
  using R = DocumentTemplate;
  // The keys are literals separate from the member names. Renaming a member leaves the stored form
  // alone, while changing a key changes the files and the replies.
  return json::record<R>("DocumentTemplate", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description),
                         json::field("numbering_style", &R::numbering_style),
                         json::field("content_json", &R::content_json), json::field("is_builtin", &R::is_builtin));
}

// An entry of the document-template list and of the project-template list.
struct DocumentTemplateSummary {
  std::string id;
  std::string name;
  std::string description;
  bool is_builtin = false;
  bool operator==(const DocumentTemplateSummary&) const = default;
};
inline auto json_record(json::Tag<DocumentTemplateSummary>) {
  using R = DocumentTemplateSummary;
  // Has neither numbering_style nor content_json, so a list entry stays small however large the
  // template's content is.
  return json::record<R>("DocumentTemplateSummary", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("description", &R::description), json::field("is_builtin", &R::is_builtin));
}

struct TemplateProduct {
  std::string name;
  // An empty optional and an empty string are different values here, and operator== tells them
  // apart.
  std::optional<std::string> room;
  std::optional<std::string> category;
  bool operator==(const TemplateProduct&) const = default;
};
inline auto json_record(json::Tag<TemplateProduct>) {
  using R = TemplateProduct;
  // room and category are optional by type alone; they do not carry the or_default mark that some
  // slot and section fields have.
  return json::record<R>("TemplateProduct", json::field("name", &R::name), json::field("room", &R::room),
                         json::field("category", &R::category));
}

struct Template {
  std::string id;
  std::string name;
  std::string description;
  // Held by value and compared in order, so the same products in another order make an unequal
  // template.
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

struct ByggesakTemplateAttachment {
  // The attachment is described by this hash, a name and a mime text; the record has no member for
  // the file's bytes.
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
  // A double leaves room between neighbours: a slot can take 1.5 between 1 and 2 without
  // renumbering them. Nothing in this record ties the value to the slot's index in its vector.
  double position = 0;
  std::optional<std::string> type;
  // The attachment is present or absent as a whole; its three strings are not optional one by one.
  std::optional<ByggesakTemplateAttachment> attachment;
  std::optional<std::string> notes;
  bool operator==(const ByggesakTemplateSlot&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateSlot>) {
  using R = ByggesakTemplateSlot;
  // type, attachment and notes are marked or_default, while applicability_note and source_url are
  // not, although they are optional too. The std::optional type does not bring the mark with it,
  // so keep the difference when editing the list.
  return json::record<R>("ByggesakTemplateSlot", json::field("title", &R::title),
                         json::field("applicability", &R::applicability),
                         json::field("applicability_note", &R::applicability_note),
                         json::field("source_url", &R::source_url), json::field("position", &R::position),
                         json::field("type", &R::type).or_default(), json::field("attachment", &R::attachment).or_default(),
                         json::field("notes", &R::notes).or_default());
}

struct ByggesakTemplateSection {
  std::string name;
  double position = 0;
  // May be empty; such a section still counts in section_count and adds 0 to slot_count.
  std::vector<ByggesakTemplateSlot> slots;
  std::optional<std::string> summary;
  std::optional<std::string> notes;
  bool operator==(const ByggesakTemplateSection&) const = default;
};
inline auto json_record(json::Tag<ByggesakTemplateSection>) {
  using R = ByggesakTemplateSection;
  // Here too only the trailing optionals, summary and notes, are marked or_default; name, position
  // and slots are not.
  return json::record<R>("ByggesakTemplateSection", json::field("name", &R::name),
                         json::field("position", &R::position), json::field("slots", &R::slots),
                         json::field("summary", &R::summary).or_default(), json::field("notes", &R::notes).or_default());
}

// Unlike the other two template types this one has no is_builtin flag, so a value cannot say
// whether it is built in.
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

// summarize fills this struct by position, so the member order matters: swapping two of the
// strings, or the two counts, would still compile and put values under the wrong keys.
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

// The list entry of a saved permit-case template: its sections and the slots
// summed over them.
ByggesakTemplateSummary summarize(const ByggesakTemplate& t);

// The indented text of a template's file.
std::string serialize_pretty(const DocumentTemplate& t);
std::string serialize_pretty(const Template& t);
std::string serialize_pretty(const ByggesakTemplate& t);

}  // namespace mosk::records

// Read and written once, in records/templates_instances.cpp.
#define MOSK_TEMPLATES_RECORDS(X) \
  X(mosk::records::DocumentTemplate) \
  X(mosk::records::DocumentTemplateSummary) \
  X(mosk::records::TemplateProduct) \
  X(mosk::records::Template) \
  X(mosk::records::ByggesakTemplateAttachment) \
  X(mosk::records::ByggesakTemplateSlot) \
  X(mosk::records::ByggesakTemplateSection) \
  X(mosk::records::ByggesakTemplate) \
  X(mosk::records::ByggesakTemplateSummary)
// Expanded at global scope, which is why the list spells out the full namespace of its types. A
// new record belongs in the list, so that this expansion and the one in the instances source stay
// paired.
MOSK_TEMPLATES_RECORDS(MOSK_JSON_RECORD_EXTERN)
