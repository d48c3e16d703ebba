/*
 * Reads and writes working calendars and their dated exceptions. Work-week text passes through
 * parse_work_week before it is stored, but the text itself is what the table keeps. Deletion only
 * stamps deleted_at, so lookups filter on it, and an update that matches no live row becomes an
 * error. Functions that return a calendar end in get_calendar, which loads the row first and its
 * exceptions with a second query.
 */
#include "schedule/calendars.h"

#include "error/app_error.h"
#include "json/record.h"
#include "schedule/dates.h"
#include "util/ids.h"

namespace mosk::schedule::calendars {
namespace {

// Monday comes first, so indexes 0 to 4 are working days and 5 and 6, Saturday and Sunday, are
// free. It has to satisfy parse_work_week, because the insert below does not check it.
constexpr const char* kDefaultWeek = "[true,true,true,true,true,false,false]";

}  // namespace

std::optional<WorkCalendar::Week> parse_work_week(std::string_view text) {
  Json flags;
  try {
    // Malformed text throws here and is turned into an empty result, so callers handle one kind of
    // failure.
    flags = json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // "[true,true]" parses as JSON but has size 2, so it is refused.
  if (!flags.is_array() || flags.size() != 7) return std::nullopt;
  WorkCalendar::Week week;
  for (size_t i = 0; i < 7; ++i) {
    // Numbers are not converted: "[1,1,1,1,1,0,0]" has the right length and fails at index 0.
    if (!flags[i].is_boolean()) return std::nullopt;
    week[i] = flags[i].get<bool>();
  }
  return week;
}

records::Calendar ensure_default_calendar(dispatch::Write& w) {
  std::optional<std::string> existing;
  try {
    // Should several live calendars be marked default, the earliest created_at wins, which keeps
    // the choice stable as later ones are added.
    existing = w.conn.query_opt_text(
        "SELECT id FROM calendars WHERE is_default = 1 AND deleted_at IS NULL ORDER BY created_at ASC LIMIT 1");
  } catch (const db::SqliteError&) {
    // An unreadable lookup is treated as no default calendar.
  }
  if (existing) return get_calendar(w.conn, *existing);
  const std::string id = new_uuid();
  w.conn.execute(
      "INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at, updated_by) "
      "VALUES (?1, 'Project calendar', ?2, 1, ?3, ?3, 'solo')",
      id, kDefaultWeek, w.now());
  w.log("calendars", id, "insert");
  return get_calendar(w.conn, id);
}

records::Calendar set_work_week(dispatch::Write& w, std::string_view id, std::string_view work_week) {
  // Only the check is used and the parsed week is dropped; the update stores the caller's text,
  // spacing included.
  if (!parse_work_week(work_week)) throw AppError::invalid("work_week must be a JSON array of 7 booleans (Mon..Sun)");
  if (w.conn.execute("UPDATE calendars SET work_week = ?2, updated_at = ?3 WHERE id = ?1 AND deleted_at IS NULL", id,
                     work_week, w.now()) == 0)
    throw AppError::invalid("calendar not found: " + std::string(id));
  w.log("calendars", id, "update", "work_week", std::nullopt, std::string(work_week));
  return get_calendar(w.conn, id);
}

records::CalendarException add_exception(dispatch::Write& w, std::string_view calendar_id, std::string_view date,
                                         bool working, const std::optional<std::string>& label) {
  // Comes before the calendar lookup, so a bad date is the error reported when both arguments are
  // wrong.
  require_date(date, "date must be YYYY-MM-DD, got ");
  const std::string id = new_uuid();
  // Confirms a live parent, since the insert by itself would not notice a soft-deleted calendar.
  auto live = w.conn.prepare("SELECT 1 FROM calendars WHERE id = ?1 AND deleted_at IS NULL");
  live.bind(1, calendar_id);
  if (!live.step()) throw AppError::invalid("calendar not found: " + std::string(calendar_id));
  live.reset();
  w.conn.execute(
      "INSERT INTO calendar_exceptions (id, calendar_id, date, working, label, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
      id, calendar_id, date, working, label, w.now());
  w.log("calendar_exceptions", id, "insert", std::nullopt, std::nullopt, std::string(date));
  // Built from the arguments and the new id, without reading the row back.
  return records::CalendarException{id, std::string(date), working, label};
}

void remove_exception(dispatch::Write& w, std::string_view exception_id) {
  // An exception that was already removed matches 0 rows, so a second removal throws.
  if (w.conn.execute("UPDATE calendar_exceptions SET deleted_at = ?2, updated_at = ?2 "
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     exception_id, w.now()) == 0)
    throw AppError::invalid("calendar exception not found: " + std::string(exception_id));
  w.log("calendar_exceptions", exception_id, "delete");
}

// Reads by position, so a query passed here must select the six columns in this order. exceptions
// stays empty for the caller to fill.
records::Calendar calendar_from_row(const db::Statement& st) {
  records::Calendar c;
  c.id = st.get_text(0);
  c.name = st.get_text(1);
  c.work_week = st.get_text(2);
  c.is_default = st.get_bool(3);
  c.created_at = st.get_text(4);
  c.updated_at = st.get_text(5);
  return c;
}

records::Calendar get_calendar(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(
      "SELECT id, name, work_week, is_default, created_at, updated_at FROM calendars "
      "WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) throw db::NoRowsError();
  records::Calendar c = calendar_from_row(st);
  // The row has been copied into c, so the statement can be released before the second query runs.
  st.reset();
  c.exceptions = list_exceptions(conn, c.id);
  return c;
}

std::vector<records::CalendarException> list_exceptions(db::Connection& conn, std::string_view calendar_id) {
  // Dates written as YYYY-MM-DD sort by time when sorted as text. The order of two exceptions on
  // the same date is not fixed.
  auto st = conn.prepare(
      "SELECT id, date, working, label FROM calendar_exceptions "
      "WHERE calendar_id = ?1 AND deleted_at IS NULL ORDER BY date ASC");
  st.bind(1, calendar_id);
  std::vector<records::CalendarException> out;
  while (st.step()) out.push_back({st.get_text(0), st.get_text(1), st.get_bool(2), st.get_opt_text(3)});
  return out;
}

}  // namespace mosk::schedule::calendars
