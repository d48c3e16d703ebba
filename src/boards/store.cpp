/*
 * Builds the SELECTs for boards and their items and maps the rows to records by column index. Each
 * column list and its row reader form a pair: the order in the list is the order of the get calls,
 * so neither can change alone. Reads by id accept deleted rows, while the lists and the z_index
 * queries keep to live ones.
 */
#include "boards/store.h"

namespace mosk::boards {

// A string built during start-up. The statements joined from it are function-local statics, built
// on first call, so they don't depend on the order in which source files initialise their globals.
const std::string kItemColumns =
    "id, board_id, type, x, y, width, height, z_index, rotation, data, parent_id, child_order, created_at, "
    "updated_at, render_quality, layer_id";

namespace {

constexpr std::string_view kBoardColumns =
    "id, name, background, position, created_at, updated_at, COALESCE(render_quality, 'full')";

// Filled by position: the fields must stay in the order of kBoardColumns. Most are text, so a
// swapped pair would still compile.
Board board_from_row(const db::Statement& st) {
  return Board{st.get_text(0), st.get_text(1), st.get_text(2), st.get_double(3),
               st.get_text(4), st.get_text(5), st.get_text(6)};
}

}  // namespace

// Columns 10, 14 and 15 are read as optional because an item may have no parent, render quality or
// layer; a NULL in any other text column is an error.
BoardItem board_item_from_row(const db::Statement& st) {
  BoardItem item;
  item.id = st.get_text(0);
  item.board_id = st.get_text(1);
  item.type = st.get_text(2);
  item.x = st.get_double(3);
  item.y = st.get_double(4);
  item.width = st.get_double(5);
  item.height = st.get_double(6);
  item.z_index = st.get_int(7);
  item.rotation = st.get_double(8);
  item.data = st.get_text(9);
  item.parent_id = st.get_opt_text(10);
  item.child_order = st.get_double(11);
  item.created_at = st.get_text(12);
  item.updated_at = st.get_text(13);
  item.render_quality = st.get_opt_text(14);
  item.layer_id = st.get_opt_text(15);
  return item;
}

BoardItem read_item(db::Connection& conn, std::string_view id) {
  static const std::string sql = "SELECT " + kItemColumns + " FROM board_items WHERE id = ?1";
  return read_row(conn, sql, id, board_item_from_row);
}

const std::string& list_live_items_sql() {
  // created_at settles equal z_index values; items equal in both come in no promised order.
  static const std::string sql = "SELECT " + kItemColumns +
                                 " FROM board_items WHERE board_id = ?1 AND deleted_at IS NULL "
                                 "ORDER BY z_index ASC, created_at ASC";
  return sql;
}

std::vector<BoardItem> list_live_items(db::Connection& conn, std::string_view board_id) {
  auto st = conn.prepare(list_live_items_sql());
  st.bind(1, board_id);
  std::vector<BoardItem> items;
  while (st.step()) items.push_back(board_item_from_row(st));
  return items;
}

Board read_board(db::Connection& conn, std::string_view id) {
  static const std::string sql = "SELECT " + std::string(kBoardColumns) + " FROM boards WHERE id = ?1";
  return read_row(conn, sql, id, board_from_row);
}

std::vector<Board> list_boards(db::Connection& conn) {
  static const std::string sql = "SELECT " + std::string(kBoardColumns) +
                                 " FROM boards WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC";
  auto st = conn.prepare(sql);
  std::vector<Board> boards;
  while (st.step()) boards.push_back(board_from_row(st));
  return boards;
}

// MIN over no rows is NULL, which COALESCE turns into 0, so a result of 0 may mean an empty layer
// or a lowest item at 0.
int64_t query_min_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id) {
  return conn.query_int(
      "SELECT COALESCE(MIN(z_index), 0) FROM board_items WHERE board_id = ?1 AND layer_id = ?2 "
      "AND parent_id IS NULL AND deleted_at IS NULL",
      board_id, layer_id);
}

// Children of frames don't count: with top-level items at 2 and 7 and a child at 9, the result is
// 7. If all are negative, say -4 and -2, it is -2, not 0.
int64_t query_max_top_level_z(db::Connection& conn, std::string_view board_id, std::string_view layer_id) {
  return conn.query_int(
      "SELECT COALESCE(MAX(z_index), 0) FROM board_items WHERE board_id = ?1 AND layer_id = ?2 "
      "AND parent_id IS NULL AND deleted_at IS NULL",
      board_id, layer_id);
}

}  // namespace mosk::boards

MOSK_JSON_RECORD_INSTANCE(mosk::boards::Board)
