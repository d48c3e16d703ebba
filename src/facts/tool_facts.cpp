/*
 * Reduces the project's contents to yes-or-no flags per tool. The deadline flags reuse the permit
 * rollup and the task query, while the presence flags come from a single SELECT whose column order
 * must match the reads below it.
 */
#include "facts/tool_facts.h"

#include "byggesak/header.h"
#include "tasks/items/queries.h"

namespace mosk::project_facts {

ToolDeadlines tool_deadlines(db::Connection& conn, Date today) {
  ToolDeadlines out;
  auto rollup = byggesak::header::project_rollup(conn, today);
  // No rollup at all gives false, as does a rollup without a next deadline.
  out.byggesak = rollup && rollup->next_deadline.has_value();
  out.tasks = !tasks::items::list_due_or_urgent(conn, today).empty();
  return out;
}

ToolPresence tool_presence(db::Connection& conn) {
  // EXISTS stops at the first match, so nothing is counted in full. For versions, OFFSET 1 skips
  // one row: one live version gives 0, two give 1.
  auto st = conn.prepare(
      "SELECT "
      "EXISTS (SELECT 1 FROM board_items i JOIN boards b ON b.id = i.board_id "
      "        WHERE i.deleted_at IS NULL AND b.deleted_at IS NULL), "
      "EXISTS (SELECT 1 FROM drawings WHERE deleted_at IS NULL), "
      "EXISTS (SELECT 1 FROM versions WHERE deleted_at IS NULL LIMIT 1 OFFSET 1), "
      "EXISTS (SELECT 1 FROM byggesak_cases WHERE deleted_at IS NULL), "
      "EXISTS (SELECT 1 FROM tasks t JOIN task_lists l ON l.id = t.list_id "
      "        WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL), "
      "EXISTS (SELECT 1 FROM schedule_items WHERE deleted_at IS NULL)");
  // A SELECT without FROM yields exactly one row, even in an empty project.
  st.step();
  ToolPresence p;
  p.board = st.get_int(0) != 0;
  p.plans = st.get_int(1) != 0;
  p.versions = st.get_int(2) != 0;
  p.byggesak = st.get_int(3) != 0;
  p.tasks = st.get_int(4) != 0;
  p.schedule = st.get_int(5) != 0;
  st.reset();
  return p;
}

}  // namespace mosk::project_facts
