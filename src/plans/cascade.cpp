/*
 * Marks one owner's plan rows as deleted and clears cached page rasters for good. Two enums choose
 * the table and the owner column, while the owner's id is bound as a parameter. An owner that does
 * not fit throws before any SQL runs. The work happens in the caller's write, so it stands or
 * falls with the deletion that asked for it.
 */
#include "plans/cascade.h"

#include <stdexcept>

#include "json/value.h"

namespace mosk::plans {

namespace {

std::string_view table_of(PlanRows rows) {
  switch (rows) {
    case PlanRows::VersionDrawings: return "version_drawings";
    case PlanRows::Pins: return "plan_pins";
    case PlanRows::Markup: return "plan_markup_elements";
  }
  throw std::invalid_argument("unknown plan table");
}

std::string_view column_of(PlanRows rows, Owner owner) {
  switch (owner) {
    case Owner::Drawing: return "drawing_id";
    case Owner::Version: return "version_id";
    case Owner::Product:
      if (rows == PlanRows::Pins) return "product_id";
      // Leads to the throw: markup asked for by product ends there.
      break;
  }
  throw std::invalid_argument(std::string(table_of(rows)) + " rows have no such owner");
}

}  // namespace

std::vector<std::string> soft_delete_owned(dispatch::Write& w, PlanRows rows, Owner owner,
                                           std::string_view owner_id) {
  // Table and column come from the two enums above, never from input.
  const std::string table(table_of(rows));
  const std::string column(column_of(rows, owner));
  // Read before the update; afterwards no row would pass the deleted_at test and the ids would be
  // lost.
  std::vector<std::string> live = db::query_rows(
      w.conn, "SELECT id FROM " + table + " WHERE " + column + " = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return st.get_text(0); }, owner_id);
  if (live.empty()) return live;
  // With two live pins and one deleted earlier, three rows get the new stamp, but the log and the
  // result name two.
  w.conn.execute("UPDATE " + table + " SET deleted_at = ?1, updated_at = ?1 WHERE " + column + " = ?2", w.now(),
                 owner_id);
  Json ids = Json::array();
  for (const std::string& id : live) ids.push_back(id);
  w.log(table, "*", "delete", std::nullopt, std::nullopt, dispatch::compact_json(ids));
  return live;
}

void remove_page_rasters(db::Connection& conn, Owner owner, std::string_view owner_id) {
  switch (owner) {
    case Owner::Drawing:
      // The subquery ignores deleted_at, so this may run before or after the version drawings are
      // soft-deleted.
      conn.execute(
          "DELETE FROM drawing_pages WHERE version_drawing_id IN "
          "(SELECT id FROM version_drawings WHERE drawing_id = ?1)",
          owner_id);
      return;
    case Owner::Version:
      conn.execute(
          "DELETE FROM drawing_pages WHERE version_drawing_id IN "
          "(SELECT id FROM version_drawings WHERE version_id = ?1)",
          owner_id);
      return;
    case Owner::Product: break;
  }
  throw std::invalid_argument("page rasters belong to drawings and versions only");
}

}  // namespace mosk::plans
