#pragma once
// Board layers: every board has its own ordered stack, made lazily. A board
// has no layer rows until its default layer ("Layer 1", position 0) is made;
// from then on exactly one live layer has is_default = 1, and it is never
// locked or deleted. Every item belongs to one layer of its own board.
//
// The routines here run on the caller's connection and transaction (for
// listings, on the bare connection: each statement commits by itself), write
// no change-log row and leave `meta` alone. The commands' operations take the
// write path and log as their commands do. All throw db::SqliteError on a
// database error; a board id with no `boards` row fails the default layer's
// insert on its foreign key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::board_layers {

// A layer of a board's own stack; the flags are stored as 0/1.
struct BoardLayer {
  std::string id;
  std::string board_id;
  std::string name;
  double position = 0;
  bool visible = true;
  bool locked = false;
  bool printable = true;
  bool is_default = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const BoardLayer&) const = default;
};
inline auto json_record(json::Tag<BoardLayer>) {
  using R = BoardLayer;
  return json::record<R>("BoardLayer",
      json::field("id", &R::id),
      json::field("board_id", &R::board_id),
      json::field("name", &R::name),
      json::field("position", &R::position),
      json::field("visible", &R::visible),
      json::field("locked", &R::locked),
      json::field("printable", &R::printable),
      json::field("is_default", &R::is_default),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

// The id of the board's default layer, inserted with time `now` when the
// board has none.
std::string ensure_default_layer(db::Connection& conn, std::string_view board_id, std::string_view now);

// ensure_default_layer, then every item of the board without a layer (deleted
// ones too) goes onto the default layer; the items' updated_at is kept. An
// item that still names a deleted layer keeps it.
std::string ensure_default_layer_and_backfill(db::Connection& conn, std::string_view board_id,
                                              std::string_view now);

// A live layer; db::NoRowsError when there is none with the id.
BoardLayer get_layer(db::Connection& conn, std::string_view id);
// The board's live layers by position, then created_at.
std::vector<BoardLayer> list_layers(db::Connection& conn, std::string_view board_id);

// The layer commands' work inside their write. A missing live layer is
// AppError Invalid "board layer not found: ID".
BoardLayer create_layer(dispatch::Write& w, std::string_view board_id, std::string_view name);
BoardLayer rename_layer(dispatch::Write& w, std::string_view id, std::string_view name);
BoardLayer set_visible(dispatch::Write& w, std::string_view id, bool visible);
// Locking the default layer is AppError Invalid.
BoardLayer set_locked(dispatch::Write& w, std::string_view id, bool locked);
// `ordered_ids` must name exactly the board's live layers (repeats allowed);
// they take positions 1, 2, 3 ... in list order.
std::vector<BoardLayer> reorder(dispatch::Write& w, std::string_view board_id,
                                const std::vector<std::string>& ordered_ids);
// Moves the layer's live items to the default layer, then soft-deletes it;
// the default layer itself is refused (AppError Invalid).
void delete_layer(dispatch::Write& w, std::string_view id);

}  // namespace mosk::board_layers

// Read and written once, in boards/layers.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::board_layers::BoardLayer)
