/*
 * Finds or creates the default layer and the notes layer of an attachment. Both functions search
 * first, insert only when the search finds nothing, and return the id either way. The notes path
 * calls the default path, so a new notes layer is stacked on an existing default layer.
 */
#include "byggesak/overlay_layers.h"

#include "util/ids.h"
#include "util/time.h"

namespace mosk::byggesak::overlay_layers {

std::string ensure_default_layer(db::Connection& conn, std::string_view attachment_id) {
  // Should several live defaults exist, the oldest is used, so repeated calls agree.
  auto found = conn.prepare(
      "SELECT id FROM byggesak_overlay_layers "
      "WHERE attachment_id = ?1 AND is_default = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC LIMIT 1");
  found.bind(1, attachment_id);
  if (found.step()) return found.get_text(0);

  std::string id = new_uuid();
  std::string now = format_rfc3339(system_now());
  conn.execute(
      "INSERT INTO byggesak_overlay_layers "
      "(id, attachment_id, name, position, visible, locked, printable, is_default, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, 'Layer 1', 0, 1, 0, 1, 1, ?3, ?3, 'solo')",
      id, attachment_id, now);
  return id;
}

std::string notes_layer_for_attachment(db::Connection& conn, std::string_view attachment_id) {
  // The layer's name plays no part: a layer qualifies by the live notes in it. A newly made notes
  // layer is therefore found by later calls once a note has been put there.
  auto best = conn.prepare(
      "SELECT e.layer_id FROM byggesak_overlay_elements e "
      "JOIN byggesak_overlay_layers l ON l.id = e.layer_id AND l.deleted_at IS NULL "
      "WHERE e.attachment_id = ?1 AND e.type = 'note' AND e.deleted_at IS NULL AND l.printable = 0 "
      "GROUP BY e.layer_id "
      "ORDER BY COUNT(*) DESC, l.position ASC LIMIT 1");
  best.bind(1, attachment_id);
  if (best.step()) return best.get_text(0);

  // Called for its effect, the id is not needed. With only the default layer at position 0, the
  // MAX below gives 0 and the notes layer goes to 1.
  ensure_default_layer(conn, attachment_id);
  std::string id = new_uuid();
  std::string now = format_rfc3339(system_now());
  conn.execute(
      "INSERT INTO byggesak_overlay_layers "
      "(id, attachment_id, name, position, visible, locked, printable, is_default, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, 'Notes', "
      "(SELECT COALESCE(MAX(position), 0) + 1.0 FROM byggesak_overlay_layers "
      " WHERE attachment_id = ?2 AND deleted_at IS NULL), "
      "1, 0, 0, 0, ?3, ?3, 'solo')",
      id, attachment_id, now);
  return id;
}

}  // namespace mosk::byggesak::overlay_layers
