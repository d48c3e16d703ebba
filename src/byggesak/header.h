#pragma once
// The computed header of a permit case: readiness counts over its live slots
// and the one date to watch next. Nothing is stored; every answer depends on
// the case's inputs, its slots and the date "today" the caller passes (from
// its injected clock), so the same inputs always give the same header.
//
// The deadline follows the Norwegian process and applies only to cases of
// country "NO": a neighbour notice opens a window of at least 14 days, the
// authority decides within 84 days (21 on the expedited track) of the
// application, a supplement request pauses that clock and the gap is added
// once it is answered, an extended deadline replaces the computed one, and a
// granted permit lapses after three years. Stored dates are read leniently
// ("2024-3-1" is a date); dates that do not parse give no date.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/permit_rollup.h"
#include "records/permits.h"
#include "byggesak/cases/cases.h"
#include "util/time.h"

namespace mosk::byggesak::header {

using byggesak::cases::ByggesakCase;
using records::ByggesakDeadline;
using records::ByggesakRollup;
using records::CaseReadiness;

// The date `days` calendar days after `date` as YYYY-MM-DD; none when the
// date does not parse or the result leaves the years 0000-9999.
std::optional<std::string> add_calendar_days(std::string_view date, int64_t days);

// The deadline rule for a Norwegian case, whatever its country. It reads the
// case's type, country, six dates, track and track source as stored.
std::optional<ByggesakDeadline> compute_next_deadline(const ByggesakCase& in, Date today);
// The deadline of a case: none unless its country is exactly "NO".
std::optional<ByggesakDeadline> next_deadline_for_country(const ByggesakCase& in, Date today);
// The deadline of the live case `case_id` read from the project; none for a
// missing or deleted case. The schedule's permit state uses it.
std::optional<ByggesakDeadline> next_deadline_for_case(db::Connection& conn, std::string_view case_id, Date today);

// One header per live case, in case order, from one grouped query.
std::vector<CaseReadiness> list_case_headers(db::Connection& conn, Date today);
// The headers summed up: counts, and the earliest dated deadline (the first
// case in list order on a tie). None for an empty list.
std::optional<ByggesakRollup> rollup(const std::vector<CaseReadiness>& headers);
// The project's permit rollup: rollup(list_case_headers(conn, today)). The
// recent-projects facts, the project home and the tool bar's permit flag
// (set when it has a next deadline) read it.
std::optional<ByggesakRollup> project_rollup(db::Connection& conn, Date today);

}  // namespace mosk::byggesak::header
