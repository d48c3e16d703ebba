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
#include "records/rows.h"

namespace mosk::plan_markup {

using records::PlanMarkupElement;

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
