#pragma once
// Frames and their children. The hierarchy has one level: a parent is a live
// frame at the root of the same board, and a frame is never a child. A
// child's x and y are offsets from its parent's x and y, so its board
// position is the parent's position plus its own.
//
// check_parent keeps new links inside that model; repair_orphans brings a
// board back into it: every live item whose link breaks it (the parent row
// missing or deleted, on another board, not a frame, itself a child, which
// every cycle is, or the item a frame) is moved to the root at its board
// position. Both run on the caller's connection and transaction and throw
// db::SqliteError on a database error.
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::boards {

// AppError Invalid when an item of `item_type` on `board_id` may not have
// `parent_id` as its parent. A parent id that names no row passes: the
// write's foreign key refuses it.
void check_parent(db::Connection& conn, std::string_view board_id, std::string_view item_type,
                  std::string_view parent_id);

// Detaches the board's live items with a broken parent link, each at
// x = own x + parent x (own coordinates when the parent row is missing or on
// another board), stamping updated_at with `now`. Writes one line to standard
// error when it finds any; no change-log row, no meta stamp. All or nothing:
// the updates run in one savepoint.
void repair_orphans(db::Connection& conn, std::string_view board_id, std::string_view now);

}  // namespace mosk::boards
