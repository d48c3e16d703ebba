/*
 * Reads the live rows of schedule_items and changes one of them at a time. Full items come from a
 * sorted query, while the computation's fields can also come from a cheaper unsorted scan, which
 * gives up with no result when it cannot vouch for the same rows in the same order. The setters
 * check their input first, then go through update_item, which fills in the data date, updates the
 * row, logs the change and reads the item back. Those steps are separate statements, so they rely
 * on the caller's transaction to stand or fall together.
 */
#include "schedule/items.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "db/change_log.h"
#include "db/join_index.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "schedule/dates.h"
#include "schedule/rows.h"
#include "util/number_text.h"

namespace mosk::schedule::items {
namespace {

// The 23 columns of ScheduleItem, in its order.
#define MOSK_ITEM_COLUMNS                                                                                     \
  "id, parent_id, kind, name, wbs_code, position, color, gate_kind, gate_status, gate_date, planned_start, "  \
  "duration_days, calendar_id, constraint_type, constraint_date, actual_start, actual_finish, pct_complete, " \
  "remaining_days, notes, created_at, updated_at, updated_by"
// Shares its column list with kGetItem because item_from_row reads both by column number. A column
// added, dropped or moved in the list shifts those numbers.
constexpr const char* kListItems =
    "SELECT " MOSK_ITEM_COLUMNS " FROM schedule_items WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC";
constexpr const char* kGetItem =
    "SELECT " MOSK_ITEM_COLUMNS " FROM schedule_items WHERE deleted_at IS NULL AND id = ?1";
#undef MOSK_ITEM_COLUMNS
// The computation's columns of every live item, unsorted (list_plan_fields
// sorts), then the others, only for their storage types: kOtherTypes[i] is
// the set that item_from_row accepts in column 7 + i. (The type of a column
// costs less from the C interface than from SQL.) NOT INDEXED: a scan of
// the table beats a walk of a partial index that looks up each row.
constexpr const char* kScanPlanFields =
    "SELECT id, parent_id, planned_start, duration_days, constraint_type, constraint_date, position, kind, name, "
    "wbs_code, color, gate_kind, gate_status, gate_date, calendar_id, actual_start, actual_finish, pct_complete, "
    "remaining_days, notes, created_at, updated_at, updated_by FROM schedule_items NOT INDEXED "
    "WHERE deleted_at IS NULL";
// SQLite's type codes run from 1 to 5, so each gets a bit of its own and a set of accepted types
// fits in one number. Text is code 3, bit 8, and null is code 5, bit 32, which makes kOptText 40.
// No set below contains the blob bit.
constexpr unsigned type_bit(int t) { return 1u << t; }
constexpr unsigned kText = type_bit(SQLITE_TEXT), kOptText = kText | type_bit(SQLITE_NULL),
                   kNumber = type_bit(SQLITE_INTEGER) | type_bit(SQLITE_FLOAT),
                   kOptInt = type_bit(SQLITE_INTEGER) | type_bit(SQLITE_NULL);
// Goes by the column order of kScanPlanFields, not that of kListItems. Entry 10, kNumber, is
// column 17, pct_complete, and entry 11 is column 18, remaining_days. The two lists must change
// together.
constexpr std::array<unsigned, 16> kOtherTypes = {kText,    kText,    kOptText, kOptText, kOptText, kOptText,
                                                  kOptText, kOptText, kOptText, kOptText, kNumber,  kOptInt,
                                                  kOptText, kText,    kText,    kText};

constexpr int64_t kMaxDuration = 5000;
constexpr std::array<std::string_view, 6> kConstraintCodes = {"ASAP", "ALAP", "SNET", "FNLT", "MSO", "MFO"};

ScheduleItem item_from_row(const db::Statement& st) {
  ScheduleItem item;
  item.id = st.get_text(0);
  item.parent_id = st.get_opt_text(1);
  item.kind = st.get_text(2);
  item.name = st.get_text(3);
  item.wbs_code = st.get_opt_text(4);
  item.position = st.get_double(5);
  item.color = st.get_opt_text(6);
  item.gate_kind = st.get_opt_text(7);
  item.gate_status = st.get_opt_text(8);
  item.gate_date = st.get_opt_text(9);
  item.planned_start = st.get_opt_text(10);
  item.duration_days = st.get_opt_int(11);
  item.calendar_id = st.get_opt_text(12);
  item.constraint_type = st.get_opt_text(13);
  item.constraint_date = st.get_opt_text(14);
  item.actual_start = st.get_opt_text(15);
  item.actual_finish = st.get_opt_text(16);
  item.pct_complete = st.get_double(17);
  item.remaining_days = st.get_opt_int(18);
  item.notes = st.get_opt_text(19);
  item.created_at = st.get_text(20);
  item.updated_at = st.get_text(21);
  item.updated_by = st.get_text(22);
  return item;
}

constexpr std::string_view kNotFound = "schedule item not found: ";

// Uses the same prefix as get_item, so an update that matches no row reads to the caller just like
// a failed lookup.
AppError not_found(std::string_view id) { return AppError::invalid(std::string(kNotFound) + std::string(id)); }

// The shared tail of every setter: the data date, the update of the live
// row (`assignments` binds from ?3; updated_by is left alone), the log row,
// and the item read back.
template <class... V>
ScheduleItem update_item(dispatch::Write& w, std::string_view id, std::string_view assignments, std::string_view field,
                         const std::optional<std::string>& old_value, const std::optional<std::string>& new_value,
                         const V&... values) {
  // Runs before the update, so a missing data date is taken from the planned starts as they stood
  // before this change.
  ensure_data_date(w.conn);
  std::string sql = "UPDATE schedule_items SET ";
  sql += assignments;
  sql += ", updated_at = ?2 WHERE id = ?1 AND deleted_at IS NULL";
  // No changed row means that the id is unknown or its item is deleted. The throw comes before the
  // log row is written.
  if (w.conn.execute(sql, id, w.now(), values...) == 0) throw not_found(id);
  w.log("schedule_items", id, "update", std::string(field), old_value, new_value);
  return get_item(w.conn, id);
}

// An absent value is logged as the bare word null, while a present one goes through json_text, so
// the two stay distinct in the log.
std::string json_or_null(const std::optional<std::string>& text) { return text ? dispatch::json_text(*text) : "null"; }

// JSON has no form for NaN or infinity, and a stored old value may be either, so both are logged
// as null.
std::string float_or_null(double v) { return std::isfinite(v) ? format_float_json(v) : "null"; }

}  // namespace

// The statement stays open while `visit` runs, and only the current row is held as an item.
void for_each_item(db::Connection& conn, const std::function<void(ScheduleItem)>& visit) {
  auto st = conn.prepare(kListItems);
  while (st.step()) visit(item_from_row(st));
}

std::vector<ScheduleItem> list_items(db::Connection& conn) {
  std::vector<ScheduleItem> out;
  for_each_item(conn, [&](ScheduleItem item) { out.push_back(std::move(item)); });
  return out;
}

namespace {

// Needs the parent ids of all rows collected beforehand, since a child may be read before or after
// its parent. An id found among them has at least one live child.
void mark_parents(std::vector<PlanFields>& rows, const db::JoinIndex& parents) {
  for (PlanFields& row : rows) row.has_children = parents.find(row.id) != db::JoinIndex::npos;
}

}  // namespace

// Takes the items by value so that their strings can be moved out. has_children starts as false
// and is settled by mark_parents once every parent_id is known.
std::vector<PlanFields> plan_fields_of(std::vector<ScheduleItem> items) {
  db::JoinIndex parents;
  std::vector<PlanFields> out;
  out.reserve(items.size());
  for (ScheduleItem& item : items) {
    if (item.parent_id) parents.add(*item.parent_id);
    out.push_back(PlanFields{std::move(item.id), false, std::move(item.planned_start), item.duration_days,
                             std::move(item.constraint_type), std::move(item.constraint_date)});
  }
  mark_parents(out, parents);
  return out;
}

// Collects rows in scan order and sorts only small pairs of position and row number. Positions 3,
// 1, 2 give the pairs (3,0), (1,1), (2,2), sorted to (1,1), (2,2), (3,0), so the rows come out as
// 1, 2, 0.
std::optional<std::vector<PlanFields>> list_plan_fields(db::Connection& conn) {
  auto st = conn.prepare(kScanPlanFields);
  db::JoinIndex parents;
  std::vector<PlanFields> rows;
  std::vector<std::pair<double, size_t>> order;  // position, row
  try {
    while (st.step()) {
      // A position only as a real number: the one type whose order a double
      // compares exactly as SQLite does.
      if (st.column_type(6) != SQLITE_FLOAT) return std::nullopt;
      // Columns 7 to 22 are checked by type alone and never read. Columns 0 to 5 need no entry
      // here, because their getters throw ColumnTypeError on a wrong type.
      for (size_t i = 0; i < kOtherTypes.size(); ++i)
        if (!(kOtherTypes[i] & type_bit(st.column_type(static_cast<int>(7 + i))))) return std::nullopt;
      // rows.size() is the index that the push_back below is about to fill, so the pair must be
      // added first.
      order.emplace_back(st.get_double(6), rows.size());
      if (!st.is_null(1)) parents.add(st.get_text_view(1));
      rows.push_back(PlanFields{st.get_text(0), false, st.get_opt_text(2), st.get_opt_int(3), st.get_opt_text(4),
                                st.get_opt_text(5)});
    }
  } catch (const db::ColumnTypeError&) {
    // Only a wrong column type turns into no result; other database errors pass on to the caller.
    return std::nullopt;
  }
  // Rows of one position come in an order of SQLite's making; leave those
  // to the sorted query.
  if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
  // After sorting, equal positions are neighbours, so comparing each pair in turn finds every tie.
  // Positions 1, 2, 2 fail at i = 2.
  for (size_t i = 1; i < order.size(); ++i)
    if (!(order[i - 1].first < order[i].first)) return std::nullopt;
  std::vector<PlanFields> out;
  out.reserve(rows.size());
  for (const auto& [position, row] : order) out.push_back(std::move(rows[row]));
  // Works on `out`, as the ids in `rows` have been moved away by now.
  mark_parents(out, parents);
  return out;
}

ScheduleItem get_item(db::Connection& conn, std::string_view id) {
  return live_row_or_invalid(conn, kGetItem, id, kNotFound, item_from_row);
}

int64_t count_items(db::Connection& conn) {
  return conn.query_int("SELECT COUNT(*) FROM schedule_items WHERE deleted_at IS NULL");
}

// Any stored row for the key ends the call, whatever its value. Taking the first in text order
// gives the earliest day because YYYY-MM-DD sorts by date. With no planned start at all nothing is
// stored, and the next setter tries again.
void ensure_data_date(db::Connection& conn) {
  auto present = conn.prepare("SELECT 1 FROM meta WHERE key = ?1");
  present.bind(1, kDataDateKey);
  if (present.step()) return;
  present.reset();
  auto earliest = conn.query_opt_text(
      "SELECT planned_start FROM schedule_items WHERE deleted_at IS NULL AND planned_start IS NOT NULL "
      "ORDER BY planned_start ASC LIMIT 1");
  if (earliest) db::meta_set(conn, kDataDateKey, *earliest);
}

// The name is checked before the item is looked up, so an empty name is reported even for an
// unknown id. The trimmed text is what gets stored and logged.
ScheduleItem rename_item(dispatch::Write& w, std::string_view id, std::string_view name) {
  const std::string trimmed = rules::require_name(name, "item name cannot be empty");
  const ScheduleItem old = get_item(w.conn, id);
  return update_item(w, id, "name = ?3", "name", dispatch::json_text(old.name), dispatch::json_text(trimmed), trimmed);
}

// Both limits are allowed values: 0 and 5000 pass, -1 and 5001 are refused. The item's kind plays
// no part in the check.
ScheduleItem set_duration(dispatch::Write& w, std::string_view id, int64_t days) {
  if (days < 0) throw AppError::invalid("duration cannot be negative: " + std::to_string(days));
  if (days > kMaxDuration)
    throw AppError::invalid("duration cannot exceed " + std::to_string(kMaxDuration) +
                            " working days: " + std::to_string(days));
  const ScheduleItem old = get_item(w.conn, id);
  return update_item(w, id, "duration_days = ?3", "duration_days",
                     old.duration_days ? std::to_string(*old.duration_days) : "null", std::to_string(days), days);
}

ScheduleItem set_progress(dispatch::Write& w, std::string_view id, double pct) {
  // NaN counts as below 0.
  if (!(pct >= 0)) pct = 0;
  // Must follow the NaN test, since std::min(NaN, 1.0) gives NaN back. The value is a fraction:
  // 0.45 stays as it is, while 45 becomes 1.
  pct = std::min(pct, 1.0);
  const ScheduleItem old = get_item(w.conn, id);
  return update_item(w, id, "pct_complete = ?3", "pct_complete", float_or_null(old.pct_complete), float_or_null(pct),
                     pct);
}

// Type and date are checked separately, not as a pair, and leaving either out clears its column.
ScheduleItem set_constraint(dispatch::Write& w, std::string_view id, const std::optional<std::string>& type,
                            const std::optional<std::string>& date) {
  if (type && std::find(kConstraintCodes.begin(), kConstraintCodes.end(), *type) == kConstraintCodes.end())
    throw AppError::invalid("unknown constraint type: " + *type);
  if (date) require_date(*date, "constraint_date must be YYYY-MM-DD, got ");
  // No read first: the update itself finds a missing item. The constraint
  // date is not logged.
  return update_item(w, id, "constraint_type = ?3, constraint_date = ?4", "constraint_type", std::nullopt, type, type,
                     date);
}

// With no data date stored yet, update_item takes it from the old dates: if the only planned start
// is 2024-03-10 and it moves to 2024-02-01, the data date becomes 2024-03-10.
ScheduleItem set_planned_start(dispatch::Write& w, std::string_view id, const std::optional<std::string>& date) {
  if (date) require_date(*date, "planned_start must be YYYY-MM-DD, got ");
  const ScheduleItem old = get_item(w.conn, id);
  return update_item(w, id, "planned_start = ?3", "planned_start", json_or_null(old.planned_start), json_or_null(date),
                     date);
}

}  // namespace mosk::schedule::items
