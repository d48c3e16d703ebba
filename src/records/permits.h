/*
 * Describes the permit area's data as plain structs, each paired with a json_record overload that
 * ties its members to JSON keys. The macro list at the end connects them to the shared reading and
 * writing code, so a new record needs a struct, an overload and a list entry. Records point at
 * each other by id strings alone, and nothing here checks that such an id exists. CaseReadiness is
 * the computed one: it carries counts together with the percentage that ready_percent derives from
 * them.
 */
#pragma once
// Records of the building-permit area: case date settings, sections, slots,
// readiness, correspondence entries and written documents. All keys are snake_case. The deadline and the rollup of
// all cases are in permit_rollup.h.
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/permit_rollup.h"

namespace mosk::records {

namespace json = mosk::json;

// There is no id of its own, so case_id and category_id together tell which setting this is.
struct CaseDateSetting {
  std::string case_id;
  std::string category_id;
  std::optional<std::string> date_value;
  // Kept apart from date_value, so a hidden setting can still hold its date.
  bool hidden = false;
  std::string updated_at;
  bool operator==(const CaseDateSetting&) const = default;
};
// The overload has to stay in the record's namespace, where argument-dependent lookup through the
// Tag argument can find it.
inline auto json_record(json::Tag<CaseDateSetting>) {
  using R = CaseDateSetting;
  // The quoted keys are what the JSON carries. Renaming a member only changes the pointer beside
  // its key, while renaming a key changes the data format.
  return json::record<R>("CaseDateSetting", json::field("case_id", &R::case_id),
                         json::field("category_id", &R::category_id), json::field("date_value", &R::date_value),
                         json::field("hidden", &R::hidden), json::field("updated_at", &R::updated_at));
}

struct ByggesakSection {
  std::string id;
  std::string case_id;
  std::string name;
  // A double leaves room between neighbours: a section can be put at 1.5 between 1 and 2 without
  // renumbering either.
  double position = 0;
  bool collapsed = false;
  std::string created_at;
  std::string updated_at;
  std::string origin;
  std::optional<std::string> summary;
  std::optional<std::string> notes;
  bool operator==(const ByggesakSection&) const = default;
};
inline auto json_record(json::Tag<ByggesakSection>) {
  using R = ByggesakSection;
  return json::record<R>("ByggesakSection", json::field("id", &R::id), json::field("case_id", &R::case_id),
                         json::field("name", &R::name), json::field("position", &R::position),
                         json::field("collapsed", &R::collapsed), json::field("created_at", &R::created_at),
                         json::field("updated_at", &R::updated_at), json::field("origin", &R::origin),
                         json::field("summary", &R::summary), json::field("notes", &R::notes));
}

struct ByggesakSlot {
  std::string id;
  std::string case_id;
  // May be none, so code that groups slots by section has to place a slot that belongs to no
  // section.
  std::optional<std::string> section_id;
  std::string title;
  // done, applicability and status are separate members and nothing in the struct keeps them in
  // step, so code that changes one has to decide about the others.
  bool done = false;
  std::string applicability;
  std::optional<std::string> applicability_note;
  std::string status;
  std::optional<std::string> notes;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> source_url;
  // Independent of current_document_id: the struct allows either, both or neither to be set.
  std::optional<std::string> current_attachment_id;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::string type;
  std::optional<std::string> current_document_id;
  bool operator==(const ByggesakSlot&) const = default;
};
inline auto json_record(json::Tag<ByggesakSlot>) {
  using R = ByggesakSlot;
  return json::record<R>(
      "ByggesakSlot", json::field("id", &R::id), json::field("case_id", &R::case_id),
      json::field("section_id", &R::section_id), json::field("title", &R::title), json::field("done", &R::done),
      json::field("applicability", &R::applicability), json::field("applicability_note", &R::applicability_note),
      json::field("status", &R::status), json::field("notes", &R::notes), json::field("position", &R::position),
      json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at),
      json::field("source_url", &R::source_url), json::field("current_attachment_id", &R::current_attachment_id),
      json::field("category_id", &R::category_id), json::field("category_name", &R::category_name),
      json::field("type", &R::type), json::field("current_document_id", &R::current_document_id));
}

struct CaseReadiness {
  std::string case_id;
  int64_t applicable_total = 0;
  int64_t applicable_ready = 0;
  // Stored next to the two counts it comes from, not derived when read, so it has to be set again
  // whenever either count changes: 3 ready of 4 gives 75.
  double ready_percent = 0;
  int64_t waiting_on_me = 0;
  int64_t waiting_on_kommune = 0;
  std::optional<ByggesakDeadline> next_deadline;
  bool operator==(const CaseReadiness&) const = default;
};
inline auto json_record(json::Tag<CaseReadiness>) {
  using R = CaseReadiness;
  return json::record<R>("CaseReadiness", json::field("case_id", &R::case_id),
                         json::field("applicable_total", &R::applicable_total),
                         json::field("applicable_ready", &R::applicable_ready),
                         json::field("ready_percent", &R::ready_percent),
                         json::field("waiting_on_me", &R::waiting_on_me),
                         json::field("waiting_on_kommune", &R::waiting_on_kommune),
                         json::field("next_deadline", &R::next_deadline));
}

// ready_percent of a case: ready / total * 100, 0.0 when nothing applies.
double ready_percent(int64_t applicable_ready, int64_t applicable_total);

// One letter or message of a permit case (a row of byggesak_correspondence).
struct Correspondence {
  std::string id;
  std::string case_id;
  // None for an entry that belongs to the case as a whole and not to one slot.
  std::optional<std::string> slot_id;
  std::string direction;
  std::optional<std::string> counterpart;
  std::string correspondence_date;
  std::optional<std::string> note;
  // The hash, file name and MIME type are separate optionals, so the struct does not ensure that a
  // name comes with a hash.
  std::optional<std::string> blob_hash;
  std::optional<std::string> file_name;
  std::optional<std::string> file_mime;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Correspondence&) const = default;
};
inline auto json_record(json::Tag<Correspondence>) {
  using R = Correspondence;
  using json::field;
  return json::record<R>("Correspondence", field("id", &R::id), field("case_id", &R::case_id),
                         field("slot_id", &R::slot_id), field("direction", &R::direction),
                         field("counterpart", &R::counterpart), field("correspondence_date", &R::correspondence_date),
                         field("note", &R::note), field("blob_hash", &R::blob_hash),
                         field("file_name", &R::file_name), field("file_mime", &R::file_mime),
                         field("created_at", &R::created_at), field("updated_at", &R::updated_at));
}

struct Document {
  std::string id;
  std::optional<std::string> slot_id;
  std::optional<std::string> template_id;
  std::string title;
  std::string kind;
  std::string numbering_style;
  // A string, not a Json value, so the content is written as one JSON string with its quotes
  // escaped, and whoever uses it has to parse it a second time.
  std::string content_json;
  std::optional<std::string> print_settings;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Document&) const = default;
};
inline auto json_record(json::Tag<Document>) {
  using R = Document;
  return json::record<R>("Document", json::field("id", &R::id), json::field("slot_id", &R::slot_id),
                         json::field("template_id", &R::template_id), json::field("title", &R::title),
                         json::field("kind", &R::kind), json::field("numbering_style", &R::numbering_style),
                         json::field("content_json", &R::content_json),
                         json::field("print_settings", &R::print_settings), json::field("position", &R::position),
                         json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at));
}

}  // namespace mosk::records

// Read and written once, in records/permits_instances.cpp.
#define MOSK_PERMITS_RECORDS(X) \
  X(mosk::records::CaseDateSetting) \
  X(mosk::records::ByggesakSection) \
  X(mosk::records::ByggesakSlot) \
  X(mosk::records::CaseReadiness) \
  X(mosk::records::Correspondence) \
  X(mosk::records::Document)
// records/permits_instances.cpp expands the same list with the other macro, so the declared and
// the compiled records cannot drift apart. The expansion stands outside the namespace, which is
// why the entries carry full names.
MOSK_PERMITS_RECORDS(MOSK_JSON_RECORD_EXTERN)
