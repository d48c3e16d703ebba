/*
 * Keeps the rows of page markup: reads map them to records, and each change checks its input,
 * writes one row and returns the element. Creating, updating, moving and converting share one
 * ending: the row is written, read back through get_element, then passed to changed(), which logs
 * it and queues the event. Deleting reads first, since a soft-deleted row is invisible to
 * get_element. Creation also asks the layers code for a target layer, which may insert layers in
 * the same write.
 */
#include "byggesak/overlays/elements.h"

#include "byggesak/overlays/layers.h"
#include "byggesak/overlays/lookup.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/value.h"
#include "util/ids.h"

namespace mosk::byggesak::overlays::elements {

namespace {

constexpr std::string_view kTable = "byggesak_overlay_elements";
constexpr std::string_view kTypes[] = {"text", "note", "shape", "stamp", "image", "path"};

// element_from_row reads these columns by number, so a column added or moved here must be moved
// there too. The trailing space lets each caller append its WHERE directly.
constexpr std::string_view kSelectElement =
    "SELECT id, attachment_id, page_index, type, x, y, width, height, z_index, rotation, data, created_at, "
    "updated_at, layer_id FROM byggesak_overlay_elements ";

std::string not_found_message(std::string_view id) { return "overlay element not found: " + std::string(id); }

// The change row and the event of a changed element, which is then returned.
ByggesakOverlayElement changed(dispatch::Write& w, std::string_view op, ByggesakOverlayElement element) {
  w.log(kTable, element.id, op);
  // The event names the attachment alone; a listener learns where something changed, not which
  // element or how.
  w.emit(std::string(kChangedEvent), Json{{"attachment_id", element.attachment_id}});
  return element;
}

}  // namespace

// Column 13, layer_id, is the one read as optional, because a row may have no layer until the
// backfill in the layers code gives it one.
ByggesakOverlayElement element_from_row(const db::Statement& st) {
  return ByggesakOverlayElement{st.get_text(0),   st.get_text(1),  st.get_int(2),   st.get_text(3),
                                st.get_double(4), st.get_double(5), st.get_double(6), st.get_double(7),
                                st.get_int(8),    st.get_double(9), st.get_text(10), st.get_text(11),
                                st.get_text(12),  st.get_opt_text(13)};
}

void check_element_type(std::string_view type) { rules::require_in_set(kTypes, type, "type must be one of: "); }

ByggesakOverlayElement get_element(db::Connection& conn, std::string_view id) {
  static const std::string sql = std::string(kSelectElement) + "WHERE id = ?1 AND deleted_at IS NULL";
  return db::query_row(conn, sql, element_from_row, id);
}

const std::string& list_for_attachment_sql() {
  static const std::string sql = std::string(kSelectElement) +
                                 "WHERE attachment_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY page_index ASC, z_index ASC, created_at ASC";
  return sql;
}

std::vector<ByggesakOverlayElement> list_for_attachment(db::Connection& conn, std::string_view attachment_id) {
  return db::query_rows(conn, list_for_attachment_sql(), element_from_row, attachment_id);
}

std::vector<ByggesakOverlayElement> list_shapes(db::Connection& conn) {
  static const std::string sql = std::string(kSelectElement) + "WHERE type = 'shape' AND deleted_at IS NULL";
  return db::query_rows(conn, sql, element_from_row);
}

ByggesakOverlayElement create_element(dispatch::Write& w, std::string_view attachment_id, int64_t page_index,
                                      std::string_view type, const Box& box, std::string_view data) {
  check_element_type(type);
  if (page_index < 0) throw AppError::invalid("page_index must be >= 0");
  // The selected text is a constant and its value is ignored: a result means that the attachment
  // row exists and is not soft-deleted.
  if (!w.conn.query_opt_text("SELECT 'live' FROM byggesak_slot_attachments WHERE id = ?1 AND deleted_at IS NULL",
                             attachment_id))
    throw AppError::invalid("byggesak attachment not found: " + std::string(attachment_id));

  std::string id = new_uuid();
  // With live elements at 0 and 4 the new one gets 5. On an empty page MAX is NULL, COALESCE turns
  // it into -1, and the result is 0. Deleted elements don't count, so a place they held on top can
  // be given out again.
  int64_t z_index = w.conn.query_int(
      "SELECT COALESCE(MAX(z_index), -1) + 1 FROM byggesak_overlay_elements "
      "WHERE attachment_id = ?1 AND page_index = ?2 AND deleted_at IS NULL",
      attachment_id, page_index);
  // Runs after all the checks, so a refused call makes no layer. Either routine may insert a
  // layer, which must exist before the element's row can name it.
  std::string layer_id = type == "note" ? layers::notes_layer_for_attachment(w.conn, attachment_id, w.now())
                                        : layers::ensure_default_layer(w.conn, attachment_id, w.now());
  // The time is bound once as ?12 for both stamps, so a new element has equal created_at and
  // updated_at. Rotation is not listed and takes the column's default.
  w.conn.execute(
      "INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, z_index, "
      "data, layer_id, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, 'solo')",
      id, attachment_id, page_index, type, box.x, box.y, box.width, box.height, z_index, data, layer_id, w.now());
  return changed(w, "create", get_element(w.conn, id));
}

ByggesakOverlayElement update_element(dispatch::Write& w, std::string_view id, const Box& box, int64_t z_index,
                                      double rotation, std::string_view data) {
  // Zero changed rows means that no live element has this id. SQLite counts matched rows, so
  // saving unchanged values still succeeds, stamps the row and is logged.
  if (w.conn.execute("UPDATE byggesak_overlay_elements SET x = ?1, y = ?2, width = ?3, height = ?4, z_index = ?5, "
                     "rotation = ?6, data = ?7, updated_at = ?8 WHERE id = ?9 AND deleted_at IS NULL",
                     box.x, box.y, box.width, box.height, z_index, rotation, data, w.now(), id) == 0)
    throw AppError::invalid(not_found_message(id));
  return changed(w, "update", get_element(w.conn, id));
}

ByggesakOverlayElement set_layer(dispatch::Write& w, std::string_view id, std::string_view layer_id) {
  // Both lookups differ only in table and message. The element is looked up first, so when both
  // ids are wrong the error names the element.
  auto attachment_of = [&](std::string_view sql, std::string_view row_id, const std::string& message) {
    return one_row_or_invalid(w.conn, sql, message, db::text_at_0, row_id);
  };
  std::string element_attachment =
      attachment_of("SELECT attachment_id FROM byggesak_overlay_elements WHERE id = ?1 AND deleted_at IS NULL", id,
                    not_found_message(id));
  std::string layer_attachment =
      attachment_of("SELECT attachment_id FROM byggesak_overlay_layers WHERE id = ?1 AND deleted_at IS NULL",
                    layer_id, "byggesak overlay layer not found: " + std::string(layer_id));
  // Without this test an element could sit on a layer from another attachment's stack, where
  // listing its own attachment's layers would never show it.
  if (element_attachment != layer_attachment)
    throw AppError::invalid("byggesak_overlay_element_set_layer: layer_id belongs to a different attachment");
  // No liveness condition is needed here, since the lookup above already found the element live
  // within this same write.
  w.conn.execute("UPDATE byggesak_overlay_elements SET layer_id = ?1, updated_at = ?2 WHERE id = ?3", layer_id,
                 w.now(), id);
  return changed(w, "update", get_element(w.conn, id));
}

ByggesakOverlayElement convert_kind(dispatch::Write& w, std::string_view id, std::string_view new_type,
                                    std::string_view data) {
  check_element_type(new_type);
  // Only type and data change, and they change together because the content belongs to the type.
  // The layer rule of create_element is not applied again.
  if (w.conn.execute("UPDATE byggesak_overlay_elements SET type = ?1, data = ?2, updated_at = ?3 "
                     "WHERE id = ?4 AND deleted_at IS NULL",
                     new_type, data, w.now(), id) == 0)
    throw AppError::invalid(not_found_message(id));
  return changed(w, "update", get_element(w.conn, id));
}

void delete_element(dispatch::Write& w, std::string_view id) {
  // Read before the update for two reasons: it refuses a missing or already deleted id, and it
  // keeps the attachment id that the event needs.
  ByggesakOverlayElement element = get_element(w.conn, id);
  w.conn.execute("UPDATE byggesak_overlay_elements SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  changed(w, "delete", std::move(element));
}

}  // namespace mosk::byggesak::overlays::elements
