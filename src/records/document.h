#pragma once
// The title block of a project's printed documents, stored compact in the
// `meta` value "document".
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct DocumentRevision {
  std::string letter;
  std::string date;
  std::string change;
  std::string status;
  bool operator==(const DocumentRevision&) const = default;
};
inline auto json_record(json::Tag<DocumentRevision>) {
  using R = DocumentRevision;
  return json::record<R>("DocumentRevision", json::field("letter", &R::letter), json::field("date", &R::date),
                         json::field("change", &R::change).or_default(), json::field("status", &R::status));
}

struct ProjectDocument {
  std::string address;
  std::string project_no;
  std::string property_no;
  std::string document_no;
  std::string status = "for_approval";
  std::vector<DocumentRevision> revisions;
  bool operator==(const ProjectDocument&) const = default;
};
inline auto json_record(json::Tag<ProjectDocument>) {
  using R = ProjectDocument;
  return json::record<R>("ProjectDocument", json::field("address", &R::address).or_default(),
                         json::field("project_no", &R::project_no).or_default(),
                         json::field("property_no", &R::property_no).or_default(),
                         json::field("document_no", &R::document_no).or_default(),
                         json::field("status", &R::status).or_value("for_approval"),
                         json::field("revisions", &R::revisions).or_default());
}

// Checks and normalises a header before it is stored; the first failing
// check throws AppError::invalid with its message.
ProjectDocument check_document(const ProjectDocument& doc);
// The stored header, or the default one when there is none or it does not read.
ProjectDocument load_document(const std::optional<std::string>& stored);
// The letter after `letter`: "A" after none, "Z" -> "AA", "AZ" -> "BA".
std::string next_revision_letter(std::string_view letter);

}  // namespace mosk::records

// Read and written once, in records/document_instances.cpp.
#define MOSK_DOCUMENT_RECORDS(X) \
  X(mosk::records::DocumentRevision) \
  X(mosk::records::ProjectDocument)
MOSK_DOCUMENT_RECORDS(MOSK_JSON_RECORD_EXTERN)
