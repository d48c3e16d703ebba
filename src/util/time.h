#pragma once
// Timestamps and dates. Stored and sent timestamps are RFC 3339 in UTC with
// "+00:00" and the fewest of 0, 3, 6 or 9 fraction digits that are exact.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mosk {

// Nanoseconds since 1970-01-01T00:00:00Z.
struct Timestamp {
  int64_t unix_nanos = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A calendar date without time zone.
struct Date {
  int32_t year = 1970;
  uint32_t month = 1;
  uint32_t day = 1;
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// The program's clock; tests replace it to control "now".
using Clock = std::function<Timestamp()>;
Timestamp system_now();

// Whole seconds since 1970, rounded down; 0 for a time before.
int64_t unix_seconds(Timestamp t);

// "2024-03-01T12:00:00.120+00:00"
std::string format_rfc3339(Timestamp t);
// As format_rfc3339 but always with exactly three fraction digits, the form the
// project store writes for created_at / updated_at.
std::string format_rfc3339_millis(Timestamp t);
// Any RFC 3339 date-time with "Z" or a numeric offset; nullopt on anything else.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// Exactly "YYYY-MM-DD" (4-2-2 digits) naming a real calendar date; nothing
// before or after.
std::optional<Date> parse_date_strict(std::string_view text);
// Year-month-day with 1-4 digit years (or a signed year), 1-2 digit months
// and days ("2026-3-2"), naming a real day; nothing may follow.
std::optional<Date> parse_ymd(std::string_view text);
std::string format_date(Date d);

// Days since 1970-01-01 and back (proleptic Gregorian).
int64_t days_from_date(Date d);
Date date_from_days(int64_t days);
// 0 = Monday .. 6 = Sunday.
int weekday_of(Date d);
int weekday_of_days(int64_t days_since_epoch);
bool is_leap_year(int32_t year);
uint32_t days_in_month(int32_t year, uint32_t month);

Date date_of(Timestamp t);

}  // namespace mosk
