#pragma once
// Plan markup: free text and drawn paths on one page of a drawing in one
// version, each a box (position, size, rotation, stacking order) with a
// payload the plans view writes and reads; the payload is stored verbatim
// and never parsed here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::plan_markup {

struct PlanMarkupElement {
  std::string id;
  std::string version_id;
  std::string drawing_id;
  int64_t page_index = 0;
  std::string kind;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int64_t z_index = 0;
  double rotation = 0;
  std::string data;
  std::string created_at;
  std::string updated_at;
  bool operator==(const PlanMarkupElement&) const = default;
};
inline auto json_record(json::Tag<PlanMarkupElement>) {
  using R = PlanMarkupElement;
  return json::record<R>("PlanMarkupElement",
      json::field("id", &R::id),
      json::field("versionId", &R::version_id),
      json::field("drawingId", &R::drawing_id),
      json::field("pageIndex", &R::page_index),
      json::field("kind", &R::kind),
      json::field("x", &R::x),
      json::field("y", &R::y),
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("zIndex", &R::z_index),
      json::field("rotation", &R::rotation),
      json::field("data", &R::data),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

// The live elements of the page, by z_index, then created_at.
std::vector<PlanMarkupElement> list_elements(db::Connection& conn, std::string_view version_id,
                                             std::string_view drawing_id, int64_t page_index);

struct NewElement {
  std::string version_id, drawing_id;
  int64_t page_index = 0;
  std::string kind;
  double x = 0, y = 0, width = 0, height = 0;
  std::string data;
};

// AppError Invalid "kind must be one of: text, path", then "page_index must
// be >= 0". Inserts on top of the page's live elements (z_index 0 on an
// empty page), rotation 0, and logs "insert". A version or drawing id of no
// row fails on the foreign key; deleted ones are accepted.
PlanMarkupElement create_element(dispatch::Write& w, const NewElement& element);

// Everything the caller may change, sent whole.
struct Shape {
  double x = 0, y = 0, width = 0, height = 0;
  int64_t z_index = 0;  // stored as given; other elements keep theirs
  double rotation = 0;
  std::string data;
};

// Replaces the shape of a live element and logs "update"; AppError Invalid
// "plan markup element not found: ID" when none is live with the id.
PlanMarkupElement update_element(dispatch::Write& w, std::string_view id, const Shape& shape);

// Stamps the element deleted (again, when it was) and logs "delete",
// whether or not a row has the id.
void delete_element(dispatch::Write& w, std::string_view id);

}  // namespace mosk::plan_markup

// Read and written once, in plans/markup/markup.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::plan_markup::PlanMarkupElement)
