#pragma once
// The stored form of boards and their items: the column lists the board
// commands read, the row readers, and the reads every board command shares.
// Each runs on the caller's connection (inside its transaction, if any) and
// throws db::SqliteError on a database error; a value that does not convert
// (a NULL in a text column, a real in z_index) is a db::ColumnTypeError.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "records/rows.h"

namespace mosk::boards {

struct Board {
  std::string id;
  std::string name;
  std::string background;
  double position = 0;
  std::string created_at;
  std::string updated_at;
  std::string render_quality;
  bool operator==(const Board&) const = default;
};
inline auto json_record(json::Tag<Board>) {
  using R = Board;
  return json::record<R>("Board",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("background", &R::background),
      json::field("position", &R::position),
      json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at),
      json::field("render_quality", &R::render_quality));
}

using records::BoardItem;

// The sixteen item columns in record order, for "SELECT " + kItemColumns.
extern const std::string kItemColumns;

// One row selected with kItemColumns.
BoardItem board_item_from_row(const db::Statement& st);

// The item by id, deleted or not; db::NoRowsError when no row has the id.
BoardItem read_item(db::Connection& conn, std::string_view id);

// The board's live items by z_index, then created_at: one flat list, the
// children of frames among the top-level items.
std::vector<BoardItem> list_live_items(db::Connection& conn, std::string_view board_id);
// Its statement (?1 the board id), for a list answered straight from its rows.
const std::string& list_live_items_sql();

// The board by id, deleted or not; db::NoRowsError when no row has the id.
// A NULL render quality reads as "full".
Board read_board(db::Connection& conn, std::string_view id);

// The live boards by position, then created_at.
std::vector<Board> list_boards(db::Connection& conn);

// The one row that `sql` selects for `id` (bound to ?1), mapped by
// from_row(statement); db::NoRowsError when there is none.
template <class FromRow>
auto read_row(db::Connection& conn, std::string_view sql, std::string_view id, FromRow from_row) {
  auto st = conn.prepare(sql);
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  return from_row(st);
}

// A single-row read by id (bound to ?1) whose every failure (no row, a
// database error, a value that does not convert) is AppError Invalid
// `message` + id: the lookups of the item and layer commands.
template <class Read>
auto read_one_or_invalid(db::Connection& conn, std::string_view sql, std::string_view id, std::string_view message,
                         Read read) {
  try {
    return read_row(conn, sql, id, read);
  } catch (const db::SqliteError&) {
    throw AppError::invalid(std::string(message) + std::string(id));
  }
}

// The smallest / largest z_index of the live top-level items of a board's
// layer; 0 for none.
int64_t query_min_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id);
int64_t query_max_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id);

}  // namespace mosk::boards

// Read and written once, in boards/store.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::boards::Board)
