#pragma once
// The document header of the project (address, numbers, status and the
// revision list), stored compact in `meta` under "document".
#include <string>
#include <vector>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

// A revision line of the project document header. `change` may be left out
// (empty text); in the array form that lets nothing end early, as `status`
// after it is required.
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

// Every field has a default, so any key may be missing and the array form
// may stop after any element.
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
  using json::field;
  return json::record<R>("ProjectDocument", field("address", &R::address).or_default(),
                         field("project_no", &R::project_no).or_default(),
                         field("property_no", &R::property_no).or_default(),
                         field("document_no", &R::document_no).or_default(),
                         field("status", &R::status).or_value("for_approval"),
                         field("revisions", &R::revisions).or_default());
}

}  // namespace mosk::records
