/*
 * Stores computed schedules as baselines and manages which one is active. A capture computes
 * first, then clears the old active flag, inserts the baseline row and adds its bars. Renaming,
 * activating and deleting work on live rows, meaning those whose deleted_at is null, and record
 * their change with w.log. Writers that return a baseline read it back through get_baseline, so
 * the caller gets the stored row and not a copy of the arguments.
 */
#include "schedule/baselines.h"

#include <unordered_map>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "schedule/compute.h"
#include "schedule/items.h"
#include "util/ids.h"

namespace mosk::schedule::baselines {
namespace {

// The column order is a contract with baseline_from_row, which reads by index 0 to 5. Both queries
// share the macro so that they cannot drift apart.
#define MOSK_BASELINE_COLUMNS "id, name, captured_at, is_active, created_at, updated_at"
constexpr const char* kListBaselines =
    "SELECT " MOSK_BASELINE_COLUMNS " FROM schedule_baselines WHERE deleted_at IS NULL ORDER BY captured_at ASC";
constexpr const char* kGetBaseline =
    "SELECT " MOSK_BASELINE_COLUMNS " FROM schedule_baselines WHERE deleted_at IS NULL AND id = ?1";
#undef MOSK_BASELINE_COLUMNS
constexpr const char* kEmptyName = "baseline name must not be empty";

ScheduleBaseline baseline_from_row(const db::Statement& st) {
  return ScheduleBaseline{st.get_text(0), st.get_text(1), st.get_text(2),
                          st.get_bool(3), st.get_text(4), st.get_text(5)};
}

AppError not_found(std::string_view id) { return AppError::invalid("baseline not found: " + std::string(id)); }

// Run before a baseline is made active, to keep at most one live row flagged. Rows that are
// already inactive are not touched, so their updated_at stays as it was.
void clear_active(dispatch::Write& w) {
  w.conn.execute(
      "UPDATE schedule_baselines SET is_active = 0, updated_at = ?1 "
      "WHERE is_active = 1 AND deleted_at IS NULL",
      w.now());
}

}  // namespace

std::vector<ScheduleBaseline> list_baselines(db::Connection& conn) {
  auto st = conn.prepare(kListBaselines);
  std::vector<ScheduleBaseline> out;
  while (st.step()) out.push_back(baseline_from_row(st));
  return out;
}

ScheduleBaseline get_baseline(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(kGetBaseline);
  st.bind(1, id);
  // A deleted baseline also ends here, since the query filters on deleted_at.
  if (!st.step()) throw db::NoRowsError();
  return baseline_from_row(st);
}

std::optional<std::string> active_baseline_id(db::Connection& conn) {
  return conn.query_opt_text("SELECT id FROM schedule_baselines WHERE is_active = 1 AND deleted_at IS NULL LIMIT 1");
}

void for_each_active_baseline_bar(db::Connection& conn, const std::function<void(BaselineBar)>& visit) {
  // The join takes the flag from the baseline row, so switching baselines needs no change to the
  // bars. With no active baseline, visit is not called.
  auto st = conn.prepare(
      "SELECT b.baseline_id, b.item_id, b.bl_start, b.bl_finish, b.bl_duration_days "
      "FROM schedule_baseline_bars b JOIN schedule_baselines bl ON bl.id = b.baseline_id "
      "WHERE bl.is_active = 1 AND bl.deleted_at IS NULL");
  // The dates and the duration may be null in the table and arrive as empty optionals. The
  // statement is still open while visit runs.
  while (st.step())
    visit({st.get_text(0), st.get_text(1), st.get_opt_text(2), st.get_opt_text(3), st.get_opt_int(4)});
}

std::vector<BaselineBar> active_baseline_bars(db::Connection& conn) {
  std::vector<BaselineBar> out;
  for_each_active_baseline_bar(conn, [&](BaselineBar bar) { out.push_back(std::move(bar)); });
  return out;
}

ScheduleBaseline capture_baseline(dispatch::Write& w, std::string_view name) {
  const std::string trimmed = rules::require_name(name, kEmptyName);
  // Computed before the first write, so a failing computation leaves the active baseline in place.
  const cpm::ScheduleComputation computed = compute::compute_schedule(w.conn, date_of(w.time()));
  std::unordered_map<std::string, std::optional<int64_t>> durations;
  // The computed rows supply the dates, but the duration comes from the stored item. This map
  // joins the two by item id.
  for (auto& item : items::list_items(w.conn)) durations.emplace(std::move(item.id), item.duration_days);
  const std::string id = new_uuid();

  clear_active(w);
  // ?3 is used three times, so captured_at, created_at and updated_at start out identical.
  w.conn.execute(
      "INSERT INTO schedule_baselines (id, name, captured_at, is_active, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, 1, ?3, ?3, 'solo')",
      id, trimmed, w.now());
  auto bar = w.conn.prepare(
      "INSERT INTO schedule_baseline_bars (baseline_id, item_id, bl_start, bl_finish, bl_duration_days) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const cpm::CpmRow& row : computed.items) {
    auto duration = durations.find(row.id);
    // A computed row without a listed item still gets a bar, with a null duration.
    bar.bind_all(id, row.id, format_date(row.early_start), format_date(row.early_finish),
                 duration != durations.end() ? duration->second : std::nullopt);
    bar.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // bar depends on this.
    bar.reset();
  }
  w.log("schedule_baselines", id, "insert", std::nullopt, std::nullopt, trimmed);
  return get_baseline(w.conn, id);
}

ScheduleBaseline rename_baseline(dispatch::Write& w, std::string_view id, std::string_view name) {
  const std::string trimmed = rules::require_name(name, kEmptyName);
  // SQLite counts matched rows, not altered values: renaming to the same name gives 1, and 0 means
  // no live row has this id.
  if (w.conn.execute("UPDATE schedule_baselines SET name = ?2, updated_at = ?3 WHERE id = ?1 AND deleted_at IS NULL",
                     id, trimmed, w.now()) == 0)
    throw not_found(id);
  // Logged also when the name is unchanged.
  w.log("schedule_baselines", id, "update", "name", std::nullopt, trimmed);
  return get_baseline(w.conn, id);
}

ScheduleBaseline set_active_baseline(dispatch::Write& w, std::string_view id) {
  auto live = w.conn.prepare("SELECT 1 FROM schedule_baselines WHERE id = ?1 AND deleted_at IS NULL");
  live.bind(1, id);
  // Checked before clear_active, so an unknown id is rejected while the current baseline still has
  // its flag.
  if (!live.step()) throw not_found(id);
  live.reset();
  clear_active(w);
  // Needs no deleted_at test because the row was just found live. If it was already active,
  // clear_active has reset it and this sets it again.
  w.conn.execute("UPDATE schedule_baselines SET is_active = 1, updated_at = ?2 WHERE id = ?1", id, w.now());
  w.log("schedule_baselines", id, "update", "is_active", std::nullopt, "1");
  return get_baseline(w.conn, id);
}

void delete_baseline(dispatch::Write& w, std::string_view id) {
  // The bars go first; when the baseline turns out to be missing, the
  // rollback of the write brings them back.
  w.conn.execute("DELETE FROM schedule_baseline_bars WHERE baseline_id = ?1", id);
  // Clearing is_active in the same update keeps a deleted row from holding the flag. Deleting
  // twice matches 0 rows and throws.
  if (w.conn.execute("UPDATE schedule_baselines SET deleted_at = ?2, is_active = 0, updated_at = ?2 "
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, w.now()) == 0)
    throw not_found(id);
  w.log("schedule_baselines", id, "delete");
}

}  // namespace mosk::schedule::baselines
