/*
 * Creates, edits, soft-deletes and duplicates boards through a dispatch::Write, which supplies the
 * connection, the timestamp and the change log. The functions that return a Board read it back
 * from the database after writing, so the caller gets the stored row and not the arguments. Log
 * entries here are made for the "boards" table alone, even where board_items rows change too.
 * Deleting only stamps deleted_at, which is why the reads and updates of settings filter on it
 * being null.
 */
#include "boards/boards.h"

#include <unordered_map>
#include <vector>

#include "boards/hierarchy.h"
#include "boards/layers.h"
#include "boards/store.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::boards {

// The match is exact and case-sensitive: "low" passes, while "Low" or an empty string throws.
// set_board_setting stores its value without this check, so run it before setting a render quality
// there.
void check_render_quality(std::string_view quality) {
  if (quality != "full" && quality != "low" && quality != "hidden")
    throw AppError::invalid("Invalid render quality '" + std::string(quality) +
                            "'. Expected one of: full, low, hidden.");
}

Board create_board(dispatch::Write& w, std::string_view name) {
  const std::string id = new_uuid();
  const double position = rules::next_position(w.conn, "boards", "");
  w.conn.execute(
      "INSERT INTO boards (id, name, background, position, created_at, updated_at) "
      "VALUES (?1, ?2, '#FAF9F7', ?3, ?4, ?4)",
      id, name, position, w.now());
  w.log("boards", id, "insert");
  return read_board(w.conn, id);
}

// The old value is read first for two reasons: it fails for a board that is absent or deleted
// before anything is written, and it goes into the log beside the new one.
Board set_board_setting(dispatch::Write& w, std::string_view id, BoardSetting setting, std::string_view value) {
  struct Sql {
    const char* column;
    const char* read;
    const char* update;
  };
  // Indexed by the numeric value of BoardSetting, so the rows must stay in the enumerators' order:
  // value 1 picks the background row. A new setting needs its row at the matching place.
  static constexpr Sql kSql[] = {
      {"name", "SELECT name FROM boards WHERE id = ?1 AND deleted_at IS NULL",
       "UPDATE boards SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL"},
      {"background", "SELECT background FROM boards WHERE id = ?1 AND deleted_at IS NULL",
       "UPDATE boards SET background = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL"},
      {"render_quality", "SELECT COALESCE(render_quality, 'full') FROM boards WHERE id = ?1 AND deleted_at IS NULL",
       "UPDATE boards SET render_quality = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL"},
  };
  const Sql& sql = kSql[static_cast<int>(setting)];
  std::string old = read_one_or_invalid(w.conn, sql.read, id, "board not found: ",
                                        [](auto& st) { return st.get_text(0); });
  w.conn.execute(sql.update, value, w.now(), id);
  w.log("boards", id, "update", sql.column, dispatch::json_text(old), dispatch::json_text(value));
  return read_board(w.conn, id);
}

void delete_board(dispatch::Write& w, std::string_view id) {
  // Only live items are stamped, so one deleted earlier keeps its own deletion time.
  w.conn.execute("UPDATE board_items SET deleted_at = ?1 WHERE board_id = ?2 AND deleted_at IS NULL", w.now(), id);
  w.conn.execute("UPDATE boards SET deleted_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("boards", id, "delete");
}

Board duplicate_board(dispatch::Write& w, std::string_view source_id, std::string_view name) {
  const std::string new_id = new_uuid();
  struct Source {
    std::string background;
    std::optional<std::string> render_quality;
  };
  const auto [background, render_quality] =
      read_row(w.conn, "SELECT background, render_quality FROM boards WHERE id = ?1 AND deleted_at IS NULL", source_id,
               [](auto& st) { return Source{st.get_text(0), st.get_opt_text(1)}; });
  // Every live parent link is valid afterwards: the parent of each copied
  // child is copied too.
  repair_orphans(w.conn, source_id, w.now());

  const double position = rules::next_position(w.conn, "boards", "");
  // The copy gets an explicit 'full' when the source's render quality is null.
  w.conn.execute(
      "INSERT INTO boards (id, name, background, position, created_at, updated_at, render_quality) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5, COALESCE(?6, 'full'))",
      new_id, name, background, position, w.now(), render_quality);
  // Every copied item goes on this layer, whichever layer it had on the source board.
  const std::string layer_id = board_layers::ensure_default_layer(w.conn, new_id, w.now());

  std::vector<BoardItem> items = list_live_items(w.conn, source_id);
  // New ids are all chosen before any item is inserted, so a parent link can be translated
  // whatever the list order. With root A and its child B, A is inserted first with no parent, then
  // B with copy_of[A] as its parent_id.
  std::unordered_map<std::string, std::string> copy_of;
  copy_of.reserve(items.size());
  for (const BoardItem& item : items) copy_of.emplace(item.id, new_uuid());

  // Parents first, so each child is inserted already linked to its parent's
  // copy; a child whose parent is not copied stays at the root as it is.
  auto insert = w.conn.prepare(
      "INSERT INTO board_items (id, board_id, type, x, y, width, height, z_index, rotation, data, parent_id, "
      "child_order, render_quality, layer_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)");
  auto copy = [&](const BoardItem& item, const std::optional<std::string>& parent_copy) {
    insert.bind_all(copy_of.at(item.id), new_id, item.type, item.x, item.y, item.width, item.height, item.z_index,
                    item.rotation, item.data, parent_copy, item.child_order, item.render_quality, layer_id,
                    w.now());
    insert.run();
    // The one prepared statement serves every item, so it must be reset before the next bind.
    insert.reset();
  };
  for (const BoardItem& item : items)
    if (!item.parent_id) copy(item, std::nullopt);
  for (const BoardItem& item : items) {
    if (!item.parent_id) continue;
    auto parent = copy_of.find(*item.parent_id);
    copy(item, parent == copy_of.end() ? std::nullopt : std::optional<std::string>(parent->second));
  }

  Board board = read_board(w.conn, new_id);
  w.log("boards", new_id, "insert");
  return board;
}

}  // namespace mosk::boards
