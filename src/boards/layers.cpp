/*
 * Keeps the layers of a board and the rule that items have a layer to lie on. A default layer is
 * created when first needed, by listing, item creation, restacking or layer work, and it can be
 * neither locked nor deleted through these functions. Changes to a single layer read the live row
 * first, update it, and log the old and new value. Deleting a layer first moves its live items to
 * the default one. Reads and the default-layer helpers take a plain connection, so they work
 * outside a Write as well.
 */
#include "boards/layers.h"

#include <string>

#include "boards/store.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/value.h"
#include "util/ids.h"

namespace mosk::board_layers {

namespace {

// layer_from_row reads these by index, so a column added or moved here must be changed there too.
constexpr std::string_view kLayerColumns =
    "id, board_id, name, position, visible, locked, printable, is_default, created_at, updated_at";

// Indexes 0 to 9 follow kLayerColumns. Position is a double, the four flags are booleans.
BoardLayer layer_from_row(const db::Statement& st) {
  return BoardLayer{st.get_text(0), st.get_text(1), st.get_text(2), st.get_double(3), st.get_bool(4),
                    st.get_bool(5), st.get_bool(6), st.get_bool(7), st.get_text(8), st.get_text(9)};
}

AppError not_found(std::string_view id) { return AppError::invalid("board layer not found: " + std::string(id)); }

// One or more columns of the live layer; any failure of the read is "not
// found".
template <class Read>
auto read_live(db::Connection& conn, std::string_view id, std::string_view columns, Read read) {
  // The column list is joined into the SQL because names cannot be bound. Callers pass fixed
  // literals; text from a request must not reach this parameter.
  return boards::read_one_or_invalid(
      conn, "SELECT " + std::string(columns) + " FROM board_layers WHERE id = ?1 AND deleted_at IS NULL", id,
      "board layer not found: ", read);
}

std::string flag_text(bool v) { return v ? "true" : "false"; }

// Sets one flag of a live layer and logs it, changed or not.
BoardLayer set_flag(dispatch::Write& w, std::string_view id, std::string_view column, bool value, bool old_value) {
  // The column name becomes part of the statement, so it must stay one of the literals that
  // set_visible and set_locked pass.
  const std::string sql =
      "UPDATE board_layers SET " + std::string(column) + " = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL";
  // No row changed means that no live layer has this id, and the throw comes before anything is
  // logged.
  if (w.conn.execute(sql, value, w.now(), id) == 0) throw not_found(id);
  BoardLayer layer = get_layer(w.conn, id);
  w.log("board_layers", id, "update", std::string(column), flag_text(old_value), flag_text(value));
  return layer;
}

}  // namespace

// Returns the id of the board's live default layer, creating one if there is none. Repeated calls
// find the same layer, so callers may use it freely before they need a layer. It writes no
// change-log row for the layer it makes.
std::string ensure_default_layer(db::Connection& conn, std::string_view board_id, std::string_view now) {
  // If a board has several live defaults, the oldest wins, so repeated calls agree on the same
  // one.
  auto found = conn.prepare(
      "SELECT id FROM board_layers WHERE board_id = ?1 AND is_default = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC LIMIT 1");
  found.bind(1, board_id);
  if (found.step()) return found.get_text(0);
  found.reset();

  std::string id = new_uuid();
  // The new default is visible, unlocked and printable. Position 0 puts it below the positions
  // that reorder gives out, which start at 1.
  conn.execute(
      "INSERT INTO board_layers (id, board_id, name, position, visible, locked, printable, is_default, "
      "created_at, updated_at) VALUES (?1, ?2, 'Layer 1', 0, 1, 0, 1, 1, ?3, ?3)",
      id, board_id, now);
  return id;
}

std::string ensure_default_layer_and_backfill(db::Connection& conn, std::string_view board_id,
                                              std::string_view now) {
  std::string default_id = ensure_default_layer(conn, board_id, now);
  // Has no filter on deleted_at, so deleted items without a layer are filled in too. updated_at
  // stays as it was, because this is upkeep and not an edit of the item.
  conn.execute("UPDATE board_items SET layer_id = ?1 WHERE board_id = ?2 AND layer_id IS NULL", default_id, board_id);
  return default_id;
}

BoardLayer get_layer(db::Connection& conn, std::string_view id) {
  static const std::string sql =
      "SELECT " + std::string(kLayerColumns) + " FROM board_layers WHERE id = ?1 AND deleted_at IS NULL";
  return boards::read_row(conn, sql, id, layer_from_row);
}

// Equal positions are settled by creation time, which keeps the order steady between calls. An
// unknown board gives an empty list.
std::vector<BoardLayer> list_layers(db::Connection& conn, std::string_view board_id) {
  static const std::string sql = "SELECT " + std::string(kLayerColumns) +
                                 " FROM board_layers WHERE board_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY position ASC, created_at ASC";
  auto st = conn.prepare(sql);
  st.bind(1, board_id);
  std::vector<BoardLayer> layers;
  while (st.step()) layers.push_back(layer_from_row(st));
  return layers;
}

BoardLayer create_layer(dispatch::Write& w, std::string_view board_id, std::string_view name) {
  // Comes before the position is worked out, so the default layer is already among the board's
  // rows when next_position looks at them.
  ensure_default_layer(w.conn, board_id, w.now());
  std::string id = new_uuid();
  double position = rules::next_position(w.conn, "board_layers", "board_id = ?1", board_id);
  w.conn.execute(
      "INSERT INTO board_layers (id, board_id, name, position, visible, locked, printable, is_default, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 1, 0, 1, 0, ?5, ?5)",
      id, board_id, name, position, w.now());
  BoardLayer layer = get_layer(w.conn, id);
  w.log("board_layers", id, "insert");
  return layer;
}

BoardLayer rename_layer(dispatch::Write& w, std::string_view id, std::string_view name) {
  // Read before the update, as the old name is needed for the log. A deleted or unknown layer
  // already fails here.
  std::string old_name = read_live(w.conn, id, "name", [](auto& st) { return st.get_text(0); });
  if (w.conn.execute("UPDATE board_layers SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL",
                     name, w.now(), id) == 0)
    throw not_found(id);
  BoardLayer layer = get_layer(w.conn, id);
  w.log("board_layers", id, "update", "name", dispatch::json_text(old_name), dispatch::json_text(name));
  return layer;
}

BoardLayer set_visible(dispatch::Write& w, std::string_view id, bool visible) {
  bool old_value = read_live(w.conn, id, "visible", [](auto& st) { return st.get_bool(0); });
  return set_flag(w, id, "visible", visible, old_value);
}

BoardLayer set_locked(dispatch::Write& w, std::string_view id, bool locked) {
  bool old_value = read_live(w.conn, id, "locked", [](auto& st) { return st.get_bool(0); });
  // Only locking is refused for the default layer; unlocking skips this test, so a default that is
  // somehow locked can be freed again.
  if (locked && read_live(w.conn, id, "is_default", [](auto& st) { return st.get_bool(0); }))
    throw AppError::invalid("cannot lock a board's default layer");
  return set_flag(w, id, "locked", locked, old_value);
}

std::vector<BoardLayer> reorder(dispatch::Write& w, std::string_view board_id,
                                const std::vector<std::string>& ordered_ids) {
  std::vector<std::string> live;
  {
    // The inner block ends the statement's life before the updates on the same table begin.
    auto st = w.conn.prepare("SELECT id FROM board_layers WHERE board_id = ?1 AND deleted_at IS NULL");
    st.bind(1, board_id);
    while (st.step()) live.push_back(st.get_text(0));
  }
  // Has to come before the updates: they match by id alone, so without it an id from another board
  // would be given a position.
  rules::check_id_set("board_layers_reorder", live, ordered_ids);
  // Positions are the index plus one: for the ids c, a, b they become 1.0, 2.0 and 3.0. The list
  // is read again afterwards, so the reply is in the stored order.
  for (size_t i = 0; i < ordered_ids.size(); ++i)
    w.conn.execute("UPDATE board_layers SET position = ?1, updated_at = ?2 WHERE id = ?3",
                   static_cast<double>(i) + 1.0, w.now(), ordered_ids[i]);
  std::vector<BoardLayer> layers = list_layers(w.conn, board_id);
  w.log("board_layers", "*", "reorder", std::nullopt, std::nullopt, dispatch::compact_json(Json(ordered_ids)));
  return layers;
}

void delete_layer(dispatch::Write& w, std::string_view id) {
  struct Facts {
    std::string board_id;
    bool is_default;
  };
  Facts facts = read_live(w.conn, id, "board_id, is_default", [](auto& st) {
    return Facts{st.get_text(0), st.get_bool(1)};
  });
  // ensure_default_layer would otherwise have to replace the very layer that new items and moved
  // items rely on.
  if (facts.is_default) throw AppError::invalid("cannot delete a board's default layer");
  // Usually finds the existing default; a board without one gets it now, so the items below have
  // somewhere to go.
  std::string default_id = ensure_default_layer(w.conn, facts.board_id, w.now());
  // Deleted items keep the layer's id; a restore puts them on the default
  // layer then.
  w.conn.execute("UPDATE board_items SET layer_id = ?1, updated_at = ?2 WHERE layer_id = ?3 AND deleted_at IS NULL",
                 default_id, w.now(), id);
  // Stamped after the items have moved, so the live items are already on the default layer when
  // this one goes. The row stays in the table.
  w.conn.execute("UPDATE board_layers SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("board_layers", id, "delete");
}

}  // namespace mosk::board_layers

MOSK_JSON_RECORD_INSTANCE(mosk::board_layers::BoardLayer)
