#pragma once
// The label rename that sets, subjects and presentation versions share.
#include <string>
#include <string_view>

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "error/app_error.h"

namespace mosk::presenter {

// Reads the stored label of row `id` of `table` (the caller's constant),
// deleted or not: none (or a failed read) is AppError Invalid `not_found` + id, reported before
// a blank label (`blank`). Writes the trimmed label on the live row, reads
// the record back with get(conn, id) (db::NoRowsError for a deleted row) and
// logs "update" "label" from the old to the new label, also when they are
// equal.
template <class Get>
auto rename_label(dispatch::Write& w, std::string_view table, std::string_view id, std::string_view label,
                  std::string_view not_found, std::string_view blank, Get get) {
  const std::string t(table);
  // A stored label that cannot be read is reported like a missing row.
  const auto old_label = rules::find_text(w.conn, "SELECT label FROM " + t + " WHERE id = ?1", id);
  if (!old_label) throw AppError::invalid(std::string(not_found) + std::string(id));
  const std::string trimmed = rules::require_name(label, blank);
  w.conn.execute("UPDATE " + t + " SET label = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL", trimmed,
                 w.now(), id);
  auto renamed = get(w.conn, id);
  w.log(table, id, "update", "label", *old_label, renamed.label);
  return renamed;
}

}  // namespace mosk::presenter
