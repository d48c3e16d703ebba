#include "boards/hierarchy.h"

#include <string>
#include <vector>

#include "error/app_error.h"
#include "util/log.h"

namespace mosk::boards {

void check_parent(db::Connection& conn, std::string_view board_id, std::string_view item_type,
                  std::string_view parent_id) {
  // A soft-deleted frame is taken: the item is then an orphan, which the
  // next repair of the board moves to the root at its board position.
  auto st = conn.prepare("SELECT board_id, type, parent_id FROM board_items WHERE id = ?1");
  st.bind(1, parent_id);
  if (!st.step()) return;
  const std::string id(parent_id);
  if (item_type == "frame") throw AppError::invalid("a frame cannot be placed inside another item");
  if (st.get_text(0) != board_id) throw AppError::invalid("parent item is on another board: " + id);
  if (st.get_text(1) != "frame") throw AppError::invalid("parent item is not a frame: " + id);
  if (!st.is_null(2)) throw AppError::invalid("parent item is inside a frame itself: " + id);
}

void repair_orphans(db::Connection& conn, std::string_view board_id, std::string_view now) {
  struct Orphan {
    std::string id;
    double x, y;
  };
  std::vector<Orphan> orphans;
  {
    // The parent's position counts only where the item could be drawn
    // relative to it: a row of the same board. The sums are made here, not
    // in SQL, which would take a coordinate stored as text for 0.
    auto st = conn.prepare(
        "SELECT c.id, c.x, c.y, CASE WHEN p.board_id = c.board_id THEN p.x END, "
        "CASE WHEN p.board_id = c.board_id THEN p.y END "
        "FROM board_items c LEFT JOIN board_items p ON p.id = c.parent_id "
        "WHERE c.board_id = ?1 AND c.deleted_at IS NULL AND c.parent_id IS NOT NULL "
        "AND (p.id IS NULL OR p.deleted_at IS NOT NULL OR p.board_id <> c.board_id OR p.type <> 'frame' "
        "OR p.parent_id IS NOT NULL OR c.type = 'frame')");
    st.bind(1, board_id);
    while (true) {
      try {
        if (!st.step()) break;
      } catch (const db::SqliteError&) {
        break;  // repair what was read; the rest waits for the next run
      }
      try {
        orphans.push_back({st.get_text(0), st.get_double(1) + st.get_opt_double(3).value_or(0.0),
                           st.get_double(2) + st.get_opt_double(4).value_or(0.0)});
      } catch (const db::SqliteError&) {
        // a row whose values do not read is left as it is
      }
    }
  }
  if (orphans.empty()) return;

  log_line("WB15.3 integrity", "board " + std::string(board_id) + ": found " + std::to_string(orphans.size()) +
                                   " orphan child item(s); reparenting to root");
  db::Savepoint sp(conn, "repair_orphans");
  for (const Orphan& o : orphans)
    conn.execute("UPDATE board_items SET parent_id = NULL, x = ?1, y = ?2, updated_at = ?3 WHERE id = ?4", o.x, o.y,
                 now, o.id);
  sp.commit();
}

}  // namespace mosk::boards
