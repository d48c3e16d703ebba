#pragma once
// Overlay elements: the markup drawn over the pages of one attachment
// revision (text, note, shape, stamp, image, path), one row each. The box
// (fractions of the page, from its top-left corner), the rotation, the
// stacking place and `data` (the element's content as JSON text, never
// parsed here) are stored as given. A new element lands on top of its page
// and on a layer of its attachment: a note on the notes layer, anything else
// on the default layer. Rows are only ever soft-deleted.
//
// The changing operations run inside the write path: each logs one row of
// `byggesak_overlay_elements` and queues kChangedEvent with the element's
// attachment, sent after the commit. db::SqliteError on a database error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permit_overlays.h"

namespace mosk::byggesak::overlays::elements {

using records::ByggesakOverlayElement;

inline constexpr std::string_view kChangedEvent = "byggesak:overlay-elements-changed";

// AppError Invalid "type must be one of: text, note, shape, stamp, image,
// path" unless `type` is exactly one of them.
void check_element_type(std::string_view type);

// The live element; db::NoRowsError when there is none.
ByggesakOverlayElement get_element(db::Connection& conn, std::string_view id);
// The element of a row of list_for_attachment_sql().
ByggesakOverlayElement element_from_row(const db::Statement& st);
// The attachment's live elements by page, stacking place, then created_at
// (?1 the attachment).
const std::string& list_for_attachment_sql();
std::vector<ByggesakOverlayElement> list_for_attachment(db::Connection& conn, std::string_view attachment_id);
// Every live shape of the project, on any attachment, in no set order. Runs
// no layer backfill, so `layer_id` may be none.
std::vector<ByggesakOverlayElement> list_shapes(db::Connection& conn);

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// In this order: the type, `page_index` >= 0 ("page_index must be >= 0"),
// a live attachment ("byggesak attachment not found: ID"); then the element
// goes in one above the page's highest live z_index (0 on an empty page),
// rotation 0, on its layer (made when missing, unlogged).
ByggesakOverlayElement create_element(dispatch::Write& w, std::string_view attachment_id, int64_t page_index,
                                      std::string_view type, const Box& box, std::string_view data);
// Replaces the box, z_index, rotation and data of a live element; type, page
// and layer stay. AppError Invalid "overlay element not found: ID".
ByggesakOverlayElement update_element(dispatch::Write& w, std::string_view id, const Box& box, int64_t z_index,
                                      double rotation, std::string_view data);
// Moves a live element onto a live layer of its own attachment, whatever the
// layer's switches ("overlay element not found: ID", "byggesak overlay layer
// not found: ID", or the different-attachment refusal).
ByggesakOverlayElement set_layer(dispatch::Write& w, std::string_view id, std::string_view layer_id);
// The type is checked before the element is looked for; page, box, stacking
// place, rotation and layer stay (a note made this way keeps its layer).
ByggesakOverlayElement convert_kind(dispatch::Write& w, std::string_view id, std::string_view new_type,
                                    std::string_view data);
// Soft-deletes a live element; none with the id is db::NoRowsError.
void delete_element(dispatch::Write& w, std::string_view id);

}  // namespace mosk::byggesak::overlays::elements
