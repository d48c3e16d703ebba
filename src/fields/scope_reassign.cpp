/*
 * Moves the live field definitions of one scope into another, one UPDATE per row, giving each a
 * key from free_key as it goes.
 */
#include "fields/scope_reassign.h"

#include <string>
#include <utility>
#include <vector>

#include "fields/field_defs.h"

namespace mosk::field_defs::scope_reassign {

int64_t reassign_scope(db::Connection& conn, std::string_view from, std::string_view to, std::string_view now) {
  if (from == to) return 0;
  using Def = std::pair<std::string, std::string>;
  const auto defs = db::query_rows(conn, "SELECT id, key FROM field_defs WHERE scope = ?1 AND deleted_at IS NULL",
                                   [](const db::Statement& st) { return Def{st.get_text(0), st.get_text(1)}; }, from);
  for (const auto& [id, key] : defs) {
    // free_key runs after the earlier updates, so it sees keys already moved; with "size" taken in
    // the target, this one becomes "size_2".
    conn.execute("UPDATE field_defs SET scope = ?1, key = ?2, updated_at = ?3 WHERE id = ?4", to,
                 free_key(conn, to, key), now, id);
  }
  return static_cast<int64_t>(defs.size());
}

}  // namespace mosk::field_defs::scope_reassign
