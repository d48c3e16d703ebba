/*
 * Keeps each attachment's stack of layers and decides which layer an element lands on. Most switch
 * and name changes go through update_live, which updates one column, reads the row back and logs
 * it. The lazy routines find a layer or insert it, taking a plain connection and a time so that
 * they also work outside a logged write. Creating, deleting and choosing a notes layer all call
 * ensure_default_layer first when they may need it, so the default layer exists before another is
 * placed above it or elements are moved onto it.
 */
#include "byggesak/overlays/layers.h"

#include <optional>

#include "byggesak/overlays/lookup.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::byggesak::overlays::layers {

namespace {

constexpr std::string_view kTable = "byggesak_overlay_layers";

// layer_from_row reads these columns by position, so both lists must change together.
constexpr std::string_view kSelectLayer =
    "SELECT id, attachment_id, name, position, visible, locked, printable, is_default, created_at, updated_at "
    "FROM byggesak_overlay_layers ";

OverlayLayerRow layer_from_row(const db::Statement& st) {
  return OverlayLayerRow{st.get_text(0), st.get_text(1), st.get_text(2), st.get_double(3), st.get_bool(4),
                         st.get_bool(5), st.get_bool(6), st.get_bool(7), st.get_text(8), st.get_text(9)};
}

std::string not_found_message(std::string_view id) { return "byggesak overlay layer not found: " + std::string(id); }

// A layer above every live layer of the attachment: 1.0 when it has none.
double next_layer_position(db::Connection& conn, std::string_view attachment_id) {
  return rules::next_position(conn, kTable, "attachment_id = ?1", attachment_id);
}

// Every new layer starts visible and unlocked; callers choose only whether it prints and whether
// it is the default. Both stamps take the same time.
void insert_layer(db::Connection& conn, std::string_view id, std::string_view attachment_id, std::string_view name,
                  double position, bool printable, bool is_default, std::string_view now) {
  conn.execute(
      "INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, visible, locked, printable, "
      "is_default, created_at, updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, 1, 0, ?5, ?6, ?7, ?7, 'solo')",
      id, attachment_id, name, position, printable, is_default, now);
}

// Whether the live layer is the default one; any failure of the read is
// "not found".
bool is_default_layer(db::Connection& conn, std::string_view id) {
  return one_row_or_invalid(conn, "SELECT is_default FROM byggesak_overlay_layers WHERE id = ?1 AND deleted_at IS NULL",
                            not_found_message(id), [](const db::Statement& st) { return st.get_bool(0); }, id);
}

// Sets one column of a live layer, stamps it and logs the change.
OverlayLayerRow update_live(dispatch::Write& w, std::string_view id, std::string_view column,
                            const db::Value& value, std::string_view op,
                            const std::optional<std::string>& logged_value) {
  // A column name cannot be a bound parameter, so it is joined into the text. The callers here
  // pass fixed literals; it must never come from input. The value, time and id are bound.
  const std::string sql = "UPDATE byggesak_overlay_layers SET " + std::string(column) +
                          " = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL";
  // No changed row means the layer is missing or deleted, and the throw comes before anything is
  // logged.
  if (w.conn.execute(sql, value, w.now(), id) == 0) throw AppError::invalid(not_found_message(id));
  OverlayLayerRow layer = get_layer(w.conn, id);
  w.log(kTable, id, op, std::nullopt, std::nullopt, logged_value);
  return layer;
}

// SQLite has no boolean type, so the switches are stored as the integers 1 and 0.
db::Value flag(bool on) { return int64_t{on ? 1 : 0}; }

}  // namespace

OverlayLayerRow get_layer(db::Connection& conn, std::string_view id) {
  static const std::string sql = std::string(kSelectLayer) + "WHERE id = ?1 AND deleted_at IS NULL";
  return db::query_row(conn, sql, layer_from_row, id);
}

std::vector<OverlayLayerRow> list_for_attachment(db::Connection& conn, std::string_view attachment_id) {
  static const std::string sql = std::string(kSelectLayer) +
                                 "WHERE attachment_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC";
  return db::query_rows(conn, sql, layer_from_row, attachment_id);
}

std::string ensure_default_layer(db::Connection& conn, std::string_view attachment_id, std::string_view now) {
  // The oldest wins if several live layers carry the default mark, so repeated calls keep giving
  // the same id.
  std::optional<std::string> found = conn.query_opt_text(
      "SELECT id FROM byggesak_overlay_layers WHERE attachment_id = ?1 AND is_default = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC LIMIT 1",
      attachment_id);
  if (found) return *found;
  std::string id = new_uuid();
  insert_layer(conn, id, attachment_id, "Layer 1", 0.0, /*printable=*/true, /*is_default=*/true, now);
  return id;
}

std::string ensure_default_layer_and_backfill(db::Connection& conn, std::string_view attachment_id,
                                              std::string_view now) {
  std::string default_id = ensure_default_layer(conn, attachment_id, now);
  // Touches only elements whose layer is NULL, so running it again changes nothing more and
  // elements already placed stay where they are.
  conn.execute("UPDATE byggesak_overlay_elements SET layer_id = ?1 WHERE attachment_id = ?2 AND layer_id IS NULL",
               default_id, attachment_id);
  return default_id;
}

std::string notes_layer_for_attachment(db::Connection& conn, std::string_view attachment_id, std::string_view now) {
  // Layers are found through the live notes on them. With 2 notes on one non-printable layer and 5
  // on another, the second is chosen; notes on a printable layer don't count. An empty result
  // means that no live note sits on a live non-printable layer.
  std::optional<std::string> best = conn.query_opt_text(
      "SELECT e.layer_id FROM byggesak_overlay_elements e "
      "JOIN byggesak_overlay_layers l ON l.id = e.layer_id AND l.deleted_at IS NULL "
      "WHERE e.attachment_id = ?1 AND e.type = 'note' AND e.deleted_at IS NULL AND l.printable = 0 "
      "GROUP BY e.layer_id ORDER BY COUNT(*) DESC, l.position ASC LIMIT 1",
      attachment_id);
  if (best) return *best;

  // The default layer first, so that it holds position 0 below the notes.
  ensure_default_layer(conn, attachment_id, now);
  std::string id = new_uuid();
  // Once the caller stores its note on this layer, the query above finds it, so the next note
  // joins it instead of making another.
  insert_layer(conn, id, attachment_id, "Notes", next_layer_position(conn, attachment_id), /*printable=*/false,
               /*is_default=*/false, now);
  return id;
}

OverlayLayerRow create(dispatch::Write& w, std::string_view attachment_id, std::string_view name) {
  // Must come before next_layer_position, so that a first named layer is placed above the default
  // one rather than taking its place at the bottom.
  ensure_default_layer(w.conn, attachment_id, w.now());
  std::string id = new_uuid();
  insert_layer(w.conn, id, attachment_id, name, next_layer_position(w.conn, attachment_id), /*printable=*/true,
               /*is_default=*/false, w.now());
  OverlayLayerRow layer = get_layer(w.conn, id);
  w.log(kTable, id, "create");
  return layer;
}

OverlayLayerRow rename(dispatch::Write& w, std::string_view id, std::string_view name) {
  // The only one of the single-column changes to pass a logged value; the switches pass none, so
  // their log rows show just that the layer was updated.
  return update_live(w, id, "name", std::string(name), "rename", std::string(name));
}

OverlayLayerRow set_visible(dispatch::Write& w, std::string_view id, bool visible) {
  return update_live(w, id, "visible", flag(visible), "update", std::nullopt);
}

OverlayLayerRow set_printable(dispatch::Write& w, std::string_view id, bool printable) {
  return update_live(w, id, "printable", flag(printable), "update", std::nullopt);
}

OverlayLayerRow set_locked(dispatch::Write& w, std::string_view id, bool locked) {
  // The lookup runs only when locking. A missing id gives the same error either way: from this
  // lookup when locking, from update_live when unlocking.
  if (locked && is_default_layer(w.conn, id)) throw AppError::invalid("cannot lock an attachment's default layer");
  return update_live(w, id, "locked", flag(locked), "update", std::nullopt);
}

std::vector<OverlayLayerRow> reorder(dispatch::Write& w, std::string_view attachment_id,
                                     const std::vector<std::string>& ordered_ids) {
  // The live ids are read inside the write, so the given order is compared with the current stack
  // and not with what the caller last saw.
  auto live =
      db::query_rows(w.conn, "SELECT id FROM byggesak_overlay_layers WHERE attachment_id = ?1 AND deleted_at IS NULL",
                     db::text_at_0, attachment_id);
  // For the order c, a, b the positions become c = 1, a = 2, b = 3. The default layer is treated
  // like the rest and may end up above others.
  rules::renumber(w, kTable, "byggesak_overlay_layers_reorder", live, ordered_ids);
  return list_for_attachment(w.conn, attachment_id);
}

std::string delete_layer(dispatch::Write& w, std::string_view id) {
  struct Facts {
    std::string attachment_id;
    bool is_default;
  };
  // Both facts are read at once, before any change: the flag decides the refusal, and the
  // attachment id is needed to find the default layer and to return.
  Facts facts = one_row_or_invalid(
      w.conn, "SELECT attachment_id, is_default FROM byggesak_overlay_layers WHERE id = ?1 AND deleted_at IS NULL",
      not_found_message(id), [](const db::Statement& st) { return Facts{st.get_text(0), st.get_bool(1)}; }, id);
  if (facts.is_default) throw AppError::invalid("cannot delete an attachment's default layer");
  // The layer being deleted is not a default one, so this id always differs from it and the move
  // below cannot put elements back on the same layer.
  std::string default_id = ensure_default_layer(w.conn, facts.attachment_id, w.now());
  // This must use the old layer id while it still marks the elements to move. They are neither
  // logged one by one nor announced by an event here; the log holds the layer's deletion alone.
  w.conn.execute(
      "UPDATE byggesak_overlay_elements SET layer_id = ?1, updated_at = ?2 WHERE layer_id = ?3 AND deleted_at IS NULL",
      default_id, w.now(), id);
  w.conn.execute("UPDATE byggesak_overlay_layers SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log(kTable, id, "delete");
  return facts.attachment_id;
}

}  // namespace mosk::byggesak::overlays::layers

MOSK_JSON_RECORD_INSTANCE(mosk::byggesak::overlays::layers::OverlayLayerRow)
