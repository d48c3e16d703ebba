#pragma once
// Dates entering and leaving the schedule's store. Dates a command stores are
// checked strictly ("YYYY-MM-DD", zero-padded): the data date and the anchor
// are found by comparing stored texts, and "2025-3-5" would sort after
// "2025-03-10". Stored values are read leniently, as files written before
// the strict check may hold them.
#include <optional>
#include <string>
#include <string_view>

#include "util/time.h"

namespace mosk::schedule {

// The date of `text`; AppError Invalid `message_prefix` + text when it is not
// exactly a real "YYYY-MM-DD" date.
Date require_date(std::string_view text, std::string_view message_prefix);

// A stored date: its first ten characters (the whole text when shorter or
// when the tenth byte falls inside a character) read as year-month-day, one
// or two digits for month and day; none when that does not parse. So
// "2025-12-24T00:00" reads as 2025-12-24.
std::optional<Date> read_stored_date(std::string_view text);

}  // namespace mosk::schedule
