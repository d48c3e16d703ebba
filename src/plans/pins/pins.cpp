/*
 * Stores the pins that place products on drawing pages, and answers queries on them by page, by
 * product and by version. Creating, moving and recounting a pin check the input, write the row,
 * re-read it through get_pin and only then log, so a failed re-read leaves by exception before the
 * log call. Moving and recounting also fetch the old value before overwriting it, because the log
 * entry carries both. Deletion stamps deleted_at, which the reads behind the returned pins and
 * product ids filter on.
 */
#include "plans/pins/pins.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "util/ids.h"

namespace mosk::plans::pins {

namespace {

// pin_from_row reads these columns by number, so the two must change together: needs_verify, for
// example, is column 8.
constexpr std::string_view kSelect =
    "SELECT id, version_id, drawing_id, page_index, product_id, geometry_type, geometry, count, needs_verify, label, "
    "created_at, updated_at FROM plan_pins ";

// The stored integer of needs_verify becomes a bool, any nonzero value being true, and a NULL
// label stays none instead of turning into empty text.
PlanPin pin_from_row(const db::Statement& st) {
  return {st.get_text(0),  st.get_text(1),   st.get_text(2), st.get_int(3),      st.get_text(4),  st.get_text(5),
          st.get_text(6),  st.get_int(7),    st.get_int(8) != 0, st.get_opt_text(9), st.get_text(10), st.get_text(11)};
}

std::string select(std::string_view rest) { return std::string(kSelect) + std::string(rest); }

// Far above any real count, and far enough below the integer range that
// the sums of a product's pins never overflow.
constexpr int64_t kMaxCount = 1'000'000'000;

// Both ends are allowed: 1 and 1000000000 pass, 0 and 1000000001 do not. At the upper limit it
// would take more than nine billion pins of one product to overflow a 64-bit sum.
void check_count(int64_t count) {
  if (count < 1) throw AppError::invalid("count must be >= 1");
  if (count > kMaxCount) throw AppError::invalid("count must be <= 1000000000");
}
void check_geometry(std::string_view geometry) {
  if (rules::is_blank(geometry)) throw AppError::invalid("geometry cannot be empty");
}

// The stored value of one column of the pin, deleted or not; AppError
// Invalid "plan pin not found: ID" when no row has the id. `sql` is the
// caller's constant.
template <class Read>
auto stored(dispatch::Write& w, std::string_view sql, std::string_view id, Read read) {
  // The statement must have ?1 as its one parameter and the wanted column first. `read` runs while
  // the row is current and has to return a value of its own, not a view into the statement, which
  // ends with this function.
  auto st = w.conn.prepare(sql);
  st.bind(1, id);
  if (!st.step()) throw AppError::invalid("plan pin not found: " + std::string(id));
  return read(st);
}

}  // namespace

PlanPin get_pin(db::Connection& conn, std::string_view id) {
  return db::query_row(conn, select("WHERE id = ?1 AND deleted_at IS NULL"), pin_from_row, id);
}

PlanPin create_pin(dispatch::Write& w, const NewPin& pin) {
  // Defaults are filled in before the checks, so a pin that gives neither field is stored as
  // "point" with count 1. An empty geometry type is a given value, not a missing one, and is
  // refused as unknown.
  const std::string geometry_type = pin.geometry_type.value_or("point");
  const int64_t count = pin.count.value_or(1);
  if (geometry_type != "point" && geometry_type != "area" && geometry_type != "linear")
    throw AppError::invalid("unknown geometry_type: " + geometry_type);
  if (pin.page_index < 0) throw AppError::invalid("page_index must be >= 0");
  check_count(count);
  check_geometry(pin.geometry);
  const std::string id = new_uuid();
  // needs_verify starts at 0, and one time is bound to both created_at and updated_at.
  w.conn.execute(
      "INSERT INTO plan_pins (id, version_id, drawing_id, page_index, product_id, geometry_type, geometry, count, "
      "needs_verify, label, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10, ?10, 'solo')",
      id, pin.version_id, pin.drawing_id, pin.page_index, pin.product_id, geometry_type, pin.geometry, count,
      pin.label, w.now());
  PlanPin created = get_pin(w.conn, id);
  w.log("plan_pins", id, "insert");
  return created;
}

PlanPin move_pin(dispatch::Write& w, std::string_view id, std::string_view geometry) {
  // Read before the update, which overwrites it. This lookup also sees deleted pins.
  std::string old_geometry =
      stored(w, "SELECT geometry FROM plan_pins WHERE id = ?1", id, [](const db::Statement& st) { return st.get_text(0); });
  check_geometry(geometry);
  // This matches a deleted pin too; get_pin below then finds no live row and throws, so undoing
  // the change depends on the caller's rollback.
  w.conn.execute("UPDATE plan_pins SET geometry = ?1, needs_verify = 0, updated_at = ?2 WHERE id = ?3", geometry,
                 w.now(), id);
  PlanPin moved = get_pin(w.conn, id);
  w.log("plan_pins", id, "update", "geometry", std::move(old_geometry), std::string(geometry));
  return moved;
}

PlanPin set_pin_count(dispatch::Write& w, std::string_view id, int64_t count) {
  // As in move_pin, the old value is taken first and an unknown id is reported ahead of a bad
  // count.
  const int64_t old_count =
      stored(w, "SELECT count FROM plan_pins WHERE id = ?1", id, [](const db::Statement& st) { return st.get_int(0); });
  check_count(count);
  w.conn.execute("UPDATE plan_pins SET count = ?1, updated_at = ?2 WHERE id = ?3", count, w.now(), id);
  PlanPin changed = get_pin(w.conn, id);
  // Changing 3 to 5 logs "3" and "5"; setting 3 again still stamps the row and logs "3" twice.
  w.log("plan_pins", id, "update", "count", std::to_string(old_count), std::to_string(count));
  return changed;
}

void delete_pin(dispatch::Write& w, std::string_view id) {
  // No lookup comes first, so an unknown id changes nothing here and raises no error, unlike in
  // move_pin.
  w.conn.execute("UPDATE plan_pins SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("plan_pins", id, "delete");
}

std::vector<PlanPin> list_pins(db::Connection& conn, std::string_view version_id, std::string_view drawing_id,
                               std::optional<int64_t> page_index) {
  // A none is bound as NULL, which makes the page condition true for any row. Page 0 is an
  // ordinary value and selects just that page.
  return db::query_rows(conn,
                        select("WHERE version_id = ?1 AND drawing_id = ?2 AND (?3 IS NULL OR page_index = ?3) "
                               "AND deleted_at IS NULL ORDER BY page_index ASC, created_at ASC"),
                        pin_from_row, version_id, drawing_id, page_index);
}

std::vector<PlanPin> pins_for_product(db::Connection& conn, std::string_view version_id,
                                      std::string_view product_id) {
  // Sorting by drawing_id keeps the pins of one drawing together; it is the order of the id texts,
  // not of the drawings' positions.
  return db::query_rows(conn,
                        select("WHERE version_id = ?1 AND product_id = ?2 AND deleted_at IS NULL "
                               "ORDER BY drawing_id, page_index, created_at"),
                        pin_from_row, version_id, product_id);
}

std::vector<std::string> placed_product_ids(db::Connection& conn, std::string_view version_id) {
  // A product with three live pins comes back once, and one whose pins are all deleted does not
  // come back.
  return db::query_rows(
      conn, "SELECT DISTINCT product_id FROM plan_pins WHERE version_id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return st.get_text(0); }, version_id);
}

}  // namespace mosk::plans::pins

MOSK_JSON_RECORD_INSTANCE(mosk::plans::pins::PlanPin)
