#pragma once
// Working-day calendars: `calendars` with one default calendar per project,
// made on demand ("Project calendar", Monday to Friday), and the dated
// exceptions of `calendar_exceptions` that override its week for one day.
// The computation reads the default calendar (compute.h).
//
// The writers run inside the caller's write and throw AppError Invalid with
// the fixed messages; reads throw db::SqliteError.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/schedule.h"
#include "schedule/work_calendar.h"

namespace mosk::schedule::calendars {

// The week of a stored or sent work-week text: a JSON array of exactly
// seven booleans, Monday first; none for anything else.
std::optional<WorkCalendar::Week> parse_work_week(std::string_view text);

// The oldest live default calendar, created (and logged) when there is none.
records::Calendar ensure_default_calendar(dispatch::Write& w);
// Stores the text exactly as sent once it parses; "work_week must be a JSON
// array of 7 booleans (Mon..Sun)", "calendar not found: " + id.
records::Calendar set_work_week(dispatch::Write& w, std::string_view id, std::string_view work_week);
// A new exception on a strict date ("date must be YYYY-MM-DD, got " + text);
// two exceptions on one date are both kept.
records::CalendarException add_exception(dispatch::Write& w, std::string_view calendar_id, std::string_view date,
                                         bool working, const std::optional<std::string>& label);
// Soft-deletes the live exception; "calendar exception not found: " + id.
void remove_exception(dispatch::Write& w, std::string_view exception_id);

// The live calendar with its live exceptions; db::NoRowsError when missing.
records::Calendar get_calendar(db::Connection& conn, std::string_view id);
// A row of "id, name, work_week, is_default, created_at, updated_at",
// without exceptions.
records::Calendar calendar_from_row(const db::Statement& st);
// The calendar's live exceptions by date text.
std::vector<records::CalendarException> list_exceptions(db::Connection& conn, std::string_view calendar_id);

}  // namespace mosk::schedule::calendars
