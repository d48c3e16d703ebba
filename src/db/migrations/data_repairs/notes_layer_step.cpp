/*
 * Moves misplaced notes, one attachment at a time, to the layer that the frozen rule picks or
 * creates. The attachments are listed before the first change, because the updates alter the very
 * rows the list is drawn from.
 */
#include "db/migrations/data_repairs/frozen.h"
#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "util/time.h"

#include <vector>

namespace mosk::db::migrations::data_repairs {

// A note is misplaced when it sits on a printable layer; no layer, or a layer
// that is gone, prints like a printable one.
void migrate_v58_notes_to_notes_layer(Connection& conn) {
  std::vector<std::string> attachments;
  {
    auto st = conn.prepare(
        "SELECT e.attachment_id, COUNT(*) FROM byggesak_overlay_elements e "
        "LEFT JOIN byggesak_overlay_layers l ON l.id = e.layer_id AND l.deleted_at IS NULL "
        "WHERE e.type = 'note' AND e.deleted_at IS NULL AND COALESCE(l.printable, 1) <> 0 "
        "GROUP BY e.attachment_id ORDER BY e.attachment_id ASC");
    while (st.step()) {
      attachments.push_back(st.get_text(0));
      st.get_int(1);
    }
  }
  for (const auto& attachment_id : attachments) {
    std::string now = format_rfc3339(system_now());
    std::string layer_id = frozen::notes_layer_v58(conn, attachment_id, now);
    // The negated test covers a missing, deleted or printable layer alike. Notes already on some
    // live non-printable layer stay there, even if it is not the one chosen.
    conn.execute(
        "UPDATE byggesak_overlay_elements SET layer_id = ?1, updated_at = ?2 "
        "WHERE attachment_id = ?3 AND type = 'note' AND deleted_at IS NULL AND NOT EXISTS ("
        "  SELECT 1 FROM byggesak_overlay_layers l "
        "  WHERE l.id = byggesak_overlay_elements.layer_id AND l.deleted_at IS NULL AND l.printable = 0)",
        layer_id, now, attachment_id);
  }
}

}  // namespace mosk::db::migrations::data_repairs
