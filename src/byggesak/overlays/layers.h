#pragma once
// Layers of the markup drawn over one PDF attachment revision. Each
// attachment has its own stack, made lazily: the default layer ("Layer 1",
// is_default = 1, the oldest such live layer) receives new elements other
// than notes, the live elements of deleted layers and elements without a
// layer; it can be neither deleted nor locked. The notes layer (not printed)
// receives notes. Switches (visible, locked, printable) are stored for the
// interface, which applies them; only the notes rule reads `printable`.
//
// The lazy routines run on the caller's connection, in its transaction or
// (for listings) on the bare connection, where each statement commits by
// itself; they write no change-log row and leave `meta` alone. The layer
// commands' operations run inside the write path and log their one change
// row. All throw db::SqliteError on a database error: an attachment id with
// no attachment row fails a layer's insert on its foreign key. Attachments
// are not otherwise checked: a soft-deleted attachment keeps working layers.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::byggesak::overlays::layers {

struct OverlayLayerRow {
  std::string id;
  std::string attachment_id;
  std::string name;
  double position = 0;
  bool visible = false;
  bool locked = false;
  bool printable = false;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const OverlayLayerRow&) const = default;
};
inline auto json_record(json::Tag<OverlayLayerRow>) {
  using R = OverlayLayerRow;
  return json::record<R>("OverlayLayerRow",
      json::field("id", &R::id),
      json::field("attachment_id", &R::attachment_id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("visible", &R::visible),
      json::field("locked", &R::locked),
      json::field("printable", &R::printable),
      json::field("is_default", &R::is_default),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// The live layer; db::NoRowsError when there is none.
OverlayLayerRow get_layer(db::Connection& conn, std::string_view id);
// The attachment's live layers by position, then created_at. Makes nothing.
std::vector<OverlayLayerRow> list_for_attachment(db::Connection& conn, std::string_view attachment_id);

// Id of the attachment's default layer, inserting "Layer 1" at position 0
// with time `now` when the attachment has no live default layer.
std::string ensure_default_layer(db::Connection& conn, std::string_view attachment_id, std::string_view now);

// ensure_default_layer, then every element of the attachment without a
// layer, deleted ones too, goes onto the default layer; the elements'
// updated_at is kept.
std::string ensure_default_layer_and_backfill(db::Connection& conn, std::string_view attachment_id,
                                              std::string_view now);

// Id of the attachment's notes layer: the live non-printable layer holding
// the most live notes of the attachment (lower position on a tie). When there
// is none, the default layer is ensured first and a new layer "Notes", not
// printable, goes in above every live layer.
std::string notes_layer_for_attachment(db::Connection& conn, std::string_view attachment_id, std::string_view now);

// The layer commands' work inside their write; each logs one row of
// `byggesak_overlay_layers`. A missing live layer is AppError Invalid
// "byggesak overlay layer not found: ID".

// A printable, visible layer named as given (untrimmed) above every live
// layer; the default layer is made first when missing (and not logged).
OverlayLayerRow create(dispatch::Write& w, std::string_view attachment_id, std::string_view name);
// The name as given, the empty text included; logged as the new value.
OverlayLayerRow rename(dispatch::Write& w, std::string_view id, std::string_view name);
OverlayLayerRow set_visible(dispatch::Write& w, std::string_view id, bool visible);
OverlayLayerRow set_printable(dispatch::Write& w, std::string_view id, bool printable);
// Locking the default layer is AppError Invalid; unlocking it is not.
OverlayLayerRow set_locked(dispatch::Write& w, std::string_view id, bool locked);
// `ordered_ids` must name exactly the attachment's live layers (repeats
// allowed: the last place counts); they take positions 1, 2, 3 ... in list
// order. Returns the attachment's layers in their new order.
std::vector<OverlayLayerRow> reorder(dispatch::Write& w, std::string_view attachment_id,
                                     const std::vector<std::string>& ordered_ids);
// Moves the layer's live elements to the default layer (stamping them), then
// soft-deletes the layer; its deleted elements keep pointing at it. The
// default layer itself is refused. Returns the layer's attachment id.
std::string delete_layer(dispatch::Write& w, std::string_view id);

}  // namespace mosk::byggesak::overlays::layers

// Read and written once, in byggesak/overlays/layers.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::byggesak::overlays::layers::OverlayLayerRow)
