/*
 * Carries the deletion of a case down to its children, inside the caller's transaction. Slot
 * children go first, one slot at a time, while the slots can still be found as live.
 */
#include "byggesak/cases/cascade_delete.h"

#include <string>
#include <vector>

#include "byggesak/slots.h"

namespace mosk::byggesak::cases::cascade_delete {

void soft_delete_case_children(db::Connection& conn, std::string_view case_id, std::string_view now) {
  // Every id is read before anything changes.
  auto slot_ids = db::query_rows(conn, "SELECT id FROM byggesak_slots WHERE case_id = ?1 AND deleted_at IS NULL",
                                 db::text_at_0, case_id);
  for (const auto& slot_id : slot_ids) slots::soft_delete_slot_children(conn, slot_id, now);
  // The deleted_at filter keeps the stamp of a row that was deleted earlier, so only rows that go
  // with the case share its time.
  for (const char* sql :
       {"UPDATE byggesak_correspondence SET deleted_at = ?1, updated_at = ?1 WHERE case_id = ?2 AND deleted_at IS NULL",
        "UPDATE byggesak_slots SET deleted_at = ?1, updated_at = ?1 WHERE case_id = ?2 AND deleted_at IS NULL",
        "UPDATE byggesak_sections SET deleted_at = ?1, updated_at = ?1 WHERE case_id = ?2 AND deleted_at IS NULL"})
    conn.execute(sql, now, case_id);
  conn.execute("DELETE FROM byggesak_case_date_settings WHERE case_id = ?1", case_id);
}

}  // namespace mosk::byggesak::cases::cascade_delete
