/*
 * Changes board items and records each change within the caller's write. The usual path reads the
 * old value, which also proves that the item exists, then updates the row, logs old and new text,
 * and reads the item back for the reply. Creation and restacking first settle the layer, because
 * an item's place depends on board, parent, layer and z_index together. Parent links go through
 * check_parent before they are stored. Deletion only stamps deleted_at, which is why restore can
 * bring the rows back.
 */
#include "boards/items.h"

#include "boards/hierarchy.h"
#include "boards/layers.h"
#include "boards/store.h"
#include "json/value.h"
#include "util/ids.h"
#include "util/number_text.h"

namespace mosk::boards {

namespace {

// The id is appended to this text, so the trailing space belongs to the message.
constexpr std::string_view kNotFound = "board item not found: ";

// Fixes the error text for reads that must find an item. The SQL carries its own filter, so
// whether a deleted item counts as found is decided by the statement passed in.
template <class Read>
auto lookup(db::Connection& conn, std::string_view sql, std::string_view id, Read read) {
  return read_one_or_invalid(conn, sql, id, kNotFound, read);
}

// {"height":..,"width":..,"x":..,"y":..}: members sorted by name, numbers in
// the JSON writer's form (150 is 150.0).
std::string geometry_text(const Geometry& g) {
  Json o = Json::object();
  o["height"] = g.height;
  o["width"] = g.width;
  o["x"] = g.x;
  o["y"] = g.y;
  return dispatch::compact_json(o);
}

// None becomes a bare null and a value goes through json_text, so a cleared column and a stored
// text can be told apart in the change log.
std::string optional_json_text(const std::optional<std::string>& v) { return v ? dispatch::json_text(*v) : "null"; }

// {"parent_id":..,"x":..,"y":..}
std::string placement_text(const std::optional<std::string>& parent_id, double x, double y) {
  Json o = Json::object();
  // The root is written as an explicit null, so the log entry has the same three members for root
  // and child.
  o["parent_id"] = parent_id ? Json(*parent_id) : Json(nullptr);
  o["x"] = x;
  o["y"] = y;
  return dispatch::compact_json(o);
}

// Lowest or highest z_index among a frame's live children on one layer. Without a live child there
// it gives 0, so the first restack ends at -1 or 1. Two whole statements are kept because MIN and
// MAX cannot be bound as parameters.
int64_t child_z_bound(db::Connection& conn, Stacking where, std::string_view board_id, std::string_view parent_id,
                      std::string_view layer_id) {
  return conn.query_int(where == Stacking::ToBack
                            ? "SELECT COALESCE(MIN(z_index), 0) FROM board_items WHERE board_id = ?1 AND "
                              "parent_id = ?2 AND layer_id = ?3 AND deleted_at IS NULL"
                            : "SELECT COALESCE(MAX(z_index), 0) FROM board_items WHERE board_id = ?1 AND "
                              "parent_id = ?2 AND layer_id = ?3 AND deleted_at IS NULL",
                        board_id, parent_id, layer_id);
}

}  // namespace

BoardItem create_item(dispatch::Write& w, const NewItem& n) {
  // Runs before the insert, since it needs only the board and type from the request.
  if (n.parent_id) check_parent(w.conn, n.board_id, n.type, *n.parent_id);
  // One above the highest live z_index of the level: the first item gets -1 + 1 = 0, and after 0,
  // 1 and 4 the next gets 5. Root items need their own statement because "parent_id = NULL"
  // matches no row in SQL. Soft-deleted items do not count, so their numbers can be used again.
  const int64_t z =
      n.parent_id ? w.conn.query_int("SELECT COALESCE(MAX(z_index), -1) + 1 FROM board_items "
                                     "WHERE board_id = ?1 AND parent_id = ?2 AND deleted_at IS NULL",
                                     n.board_id, *n.parent_id)
                  : w.conn.query_int("SELECT COALESCE(MAX(z_index), -1) + 1 FROM board_items "
                                     "WHERE board_id = ?1 AND parent_id IS NULL AND deleted_at IS NULL",
                                     n.board_id);
  // Makes the default layer if the board has none, so the new row never starts without a layer.
  const std::string layer_id = board_layers::ensure_default_layer(w.conn, n.board_id, w.now());
  const std::string id = new_uuid();
  // Rotation starts at 0.0, and ?12 is bound once for both times, so created_at and updated_at are
  // equal on a new item. render_quality is not set here.
  w.conn.execute(
      "INSERT INTO board_items (id, board_id, type, x, y, width, height, z_index, rotation, data, parent_id, "
      "layer_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0.0, ?9, ?10, ?11, ?12, ?12)",
      id, n.board_id, n.type, n.x, n.y, n.width, n.height, z, n.data, n.parent_id, layer_id, w.now());
  w.log("board_items", id, "insert");
  return read_item(w.conn, id);
}

BoardItem update_data(dispatch::Write& w, std::string_view id, std::string_view data) {
  // The old text has to be read before the update overwrites it; the change log gets both texts
  // whole.
  std::string old = lookup(w.conn, "SELECT data FROM board_items WHERE id = ?1", id,
                           [](auto& st) { return st.get_text(0); });
  w.conn.execute("UPDATE board_items SET data = ?1, updated_at = ?2 WHERE id = ?3", data, w.now(), id);
  w.log("board_items", id, "update", "data", old, std::string(data));
  return read_item(w.conn, id);
}

BoardItem update_geometry(dispatch::Write& w, std::string_view id, const Geometry& g) {
  // The select order must match the field order of Geometry, or the log would show values under
  // the wrong names.
  Geometry old = lookup(w.conn, "SELECT x, y, width, height FROM board_items WHERE id = ?1", id, [](auto& st) {
    return Geometry{st.get_double(0), st.get_double(1), st.get_double(2), st.get_double(3)};
  });
  w.conn.execute("UPDATE board_items SET x = ?1, y = ?2, width = ?3, height = ?4, updated_at = ?5 WHERE id = ?6",
                 g.x, g.y, g.width, g.height, w.now(), id);
  w.log("board_items", id, "update", "geometry", geometry_text(old), geometry_text(g));
  return read_item(w.conn, id);
}

// The angle is stored as given, without wrapping: 370 stays 370.
BoardItem set_rotation(dispatch::Write& w, std::string_view id, double rotation) {
  double old = lookup(w.conn, "SELECT rotation FROM board_items WHERE id = ?1", id,
                      [](auto& st) { return st.get_double(0); });
  w.conn.execute("UPDATE board_items SET rotation = ?1, updated_at = ?2 WHERE id = ?3", rotation, w.now(), id);
  w.log("board_items", id, "update", "rotation", format_float_display(old), format_float_display(rotation));
  return read_item(w.conn, id);
}

BoardItem restack(dispatch::Write& w, std::string_view id, Stacking where) {
  // The first lookup turns a missing item into "board item not found"; the reads after it can
  // count on the row being there.
  const int64_t old_z = lookup(w.conn, "SELECT z_index FROM board_items WHERE id = ?1", id,
                               [](auto& st) { return st.get_int(0); });
  struct Place {
    std::string board_id;
    std::optional<std::string> parent_id;
  };
  const auto [board_id, parent_id] = read_row(w.conn, "SELECT board_id, parent_id FROM board_items WHERE id = ?1", id,
                                              [](auto& st) { return Place{st.get_text(0), st.get_opt_text(1)}; });
  // Must come before the layer is read: an item with a NULL layer_id has no text to fetch and
  // would match no layer in the bound queries.
  board_layers::ensure_default_layer_and_backfill(w.conn, board_id, w.now());
  const std::string layer_id = w.conn.query_text("SELECT layer_id FROM board_items WHERE id = ?1", id);

  const bool to_back = where == Stacking::ToBack;
  // The item itself is counted if it is live. With z values 0, 1 and 2, sending the top one to the
  // back gives 0 - 1 = -1, and sending it back again gives -2. Other items keep their numbers.
  int64_t bound = parent_id ? child_z_bound(w.conn, where, board_id, *parent_id, layer_id)
                  : to_back ? query_min_top_level_z(w.conn, board_id, layer_id)
                            : query_max_top_level_z(w.conn, board_id, layer_id);
  // At the end of the 64-bit range the checked step gives none, and the write is refused instead
  // of wrapping round to the opposite end of the stack.
  std::optional<int64_t> new_z = to_back ? checked_sub(bound, 1) : checked_add(bound, 1);
  if (!new_z) throw AppError::invalid("board item z_index out of range: " + std::string(id));

  w.conn.execute("UPDATE board_items SET z_index = ?1, updated_at = ?2 WHERE id = ?3", *new_z, w.now(), id);
  BoardItem item = read_item(w.conn, id);
  // Logs the z_index read back from the row, so the entry shows what was stored.
  w.log("board_items", id, "update", "z_index", std::to_string(old_z), std::to_string(item.z_index));
  return item;
}

BoardItem set_render_quality(dispatch::Write& w, std::string_view id, const std::optional<std::string>& quality) {
  std::optional<std::string> old = lookup(w.conn, "SELECT render_quality FROM board_items WHERE id = ?1", id,
                                          [](auto& st) { return st.get_opt_text(0); });
  w.conn.execute("UPDATE board_items SET render_quality = ?1, updated_at = ?2 WHERE id = ?3", quality, w.now(), id);
  w.log("board_items", id, "update", "render_quality", optional_json_text(old), optional_json_text(quality));
  return read_item(w.conn, id);
}

// No coordinates are converted: x and y must already suit the new parent. For an item drawn at
// (130, 70) that enters a frame at (100, 50), the caller has to send (30, 20), or the item jumps.
BoardItem set_parent(dispatch::Write& w, std::string_view id, const std::optional<std::string>& parent_id, double x,
                     double y) {
  struct Old {
    std::optional<std::string> parent_id;
    double x, y;
    std::string board_id, type;
  };
  Old old = lookup(w.conn, "SELECT parent_id, x, y, board_id, type FROM board_items WHERE id = ?1 AND deleted_at IS NULL",
                   id, [](auto& st) {
                     return Old{st.get_opt_text(0), st.get_double(1), st.get_double(2), st.get_text(3),
                                st.get_text(4)};
                   });
  // Board and type come from the stored row, not from the caller, so the check judges the item as
  // it is.
  if (parent_id) check_parent(w.conn, old.board_id, old.type, *parent_id);
  w.conn.execute(
      "UPDATE board_items SET parent_id = ?1, x = ?2, y = ?3, updated_at = ?4 WHERE id = ?5 AND deleted_at IS NULL",
      parent_id, x, y, w.now(), id);
  // The position is logged along with the parent, since an x of 30 means something different
  // inside a frame than at the root.
  w.log("board_items", id, "update", "parent_id", placement_text(old.parent_id, old.x, old.y),
        placement_text(parent_id, x, y));
  return read_item(w.conn, id);
}

// Only this row changes layer. Children of a frame keep their own layer_id.
BoardItem set_layer(dispatch::Write& w, std::string_view id, std::string_view layer_id) {
  struct Old {
    std::string board_id;
    std::optional<std::string> layer_id;
  };
  Old old = lookup(w.conn, "SELECT board_id, layer_id FROM board_items WHERE id = ?1 AND deleted_at IS NULL", id,
                   [](auto& st) { return Old{st.get_text(0), st.get_opt_text(1)}; });
  std::string layer_board =
      read_one_or_invalid(w.conn, "SELECT board_id FROM board_layers WHERE id = ?1 AND deleted_at IS NULL", layer_id,
                          "board layer not found: ", [](auto& st) { return st.get_text(0); });
  // Without this an item could point at a layer that its own board never lists.
  if (layer_board != old.board_id)
    throw AppError::invalid("board_items_set_layer: layer_id belongs to a different board");
  w.conn.execute("UPDATE board_items SET layer_id = ?1, updated_at = ?2 WHERE id = ?3", layer_id, w.now(), id);
  w.log("board_items", id, "update", "layer_id", optional_json_text(old.layer_id),
        dispatch::json_text(layer_id));
  return read_item(w.conn, id);
}

// Children keep their parent_id and are not deleted. The frame's row remains, so the next repair
// can still add its position to theirs. updated_at is left alone here, unlike in
// delete_with_children.
void delete_item(dispatch::Write& w, std::string_view id) {
  w.conn.execute("UPDATE board_items SET deleted_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("board_items", id, "delete");
}

int64_t delete_with_children(dispatch::Write& w, std::string_view id) {
  // The filter on live rows keeps the deletion time of children deleted earlier and leaves them
  // out of the count.
  const int64_t children = w.conn.execute(
      "UPDATE board_items SET deleted_at = ?1, updated_at = ?1 WHERE parent_id = ?2 AND deleted_at IS NULL", w.now(),
      id);
  const int64_t self = w.conn.execute(
      "UPDATE board_items SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", w.now(), id);
  if (self > 0) w.log("board_items", id, "delete");
  // Runs whether or not rows matched, so it also covers the case where only children were deleted
  // and nothing was logged.
  w.touch();
  return children + self;
}

// An id that matches no row is passed over without an error, and a repeated id is just updated
// again. Restoring a frame does not bring back its children; their ids must be in the list as
// well.
void restore(dispatch::Write& w, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // The item comes back on the layer it had, even one deleted meanwhile.
    w.conn.execute("UPDATE board_items SET deleted_at = NULL, updated_at = ?1 WHERE id = ?2", w.now(), id);
  }
  // One entry stands for the whole call, with the ids as a JSON array in the detail, including
  // those that matched nothing.
  w.log("board_items", "*", "restore", std::nullopt, std::nullopt, dispatch::compact_json(Json(ids)));
}

}  // namespace mosk::boards
