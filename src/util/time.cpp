/*
 * Converts between nanoseconds since 1970 in UTC, calendar dates and their texts. Everything
 * passes through a day count: formatting splits an instant into days, second of day and
 * nanoseconds, and parsing checks each field before days_from_date joins them again. Divisions
 * round down instead of toward zero, so instants before 1970 fall on the right day. The parsers
 * answer nullopt for malformed or impossible input, and the functions keep no state between calls.
 */
#include "util/time.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mosk {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Rounds toward minus infinity where C++ division rounds toward zero: -1 / 86400 gives 0 in C++
// but -1 here, the day before 1970-01-01. The remainder a caller derives from it is then never
// negative for a positive b.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool digits(std::string_view s, size_t min, size_t max) {
  return s.size() >= min && s.size() <= max &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty text fails, since at least one digit is required; the length is otherwise unlimited.
bool all_digits(std::string_view s) { return digits(s, 1, s.size()); }

// Does not check for overflow or for other characters, so callers test the text first; the longest
// passed here is the nine-digit year in parse_ymd.
int64_t digits_value(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// A negative forced_digits picks the shortest of 0, 3, 6 or 9 places that loses nothing:
// 250,000,000 ns prints as ".250". One nanosecond before 1970 splits into second -1 and
// 999,999,999 ns, giving 23:59:59.999999999 on 1969-12-31.
std::string format_with_fraction(Timestamp t, int forced_digits) {
  int64_t secs = floor_div(t.unix_nanos, kNanosPerSecond);
  int64_t nanos = t.unix_nanos - secs * kNanosPerSecond;
  int64_t days = floor_div(secs, kSecondsPerDay);
  int64_t sod = secs - days * kSecondsPerDay;
  Date d = date_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", d.year, d.month, d.day, int(sod / 3600),
                int(sod / 60 % 60), int(sod % 60));
  std::string out = buf;
  int digits = forced_digits;
  if (digits < 0) {
    if (nanos == 0) digits = 0;
    else if (nanos % 1'000'000 == 0) digits = 3;
    else if (nanos % 1'000 == 0) digits = 6;
    else digits = 9;
  }
  if (digits > 0) {
    char frac[16];
    // Padded to nine digits so that a prefix is the fraction itself. A forced width cuts and does
    // not round: 1,999,999 ns is "001999999" and prints as ".001" with three digits.
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(nanos));
    out += '.';
    out.append(frac, static_cast<size_t>(digits));
  }
  out += "+00:00";
  return out;
}

}  // namespace

Timestamp system_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return Timestamp{std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()};
}

bool is_leap_year(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month outside 1 to 12 gives 0, so no day can be valid in it.
uint32_t days_in_month(int32_t year, uint32_t month) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t days_from_date(Date d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  // The month term gives the days before a month counted from March: 0 for March, 31 for April,
  // 306 for January. For 1970-01-01 the era is 4, yoe 369 and doe 135080; 584388 + 135080 - 719468
  // is 0.
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date date_from_days(int64_t z) {
  z += 719468;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. Day 1460 of an era is a 29
  // February: plain division would give year 4, but (1460 - 1) / 365 gives the right 3.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  uint32_t d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  uint32_t m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  return Date{static_cast<int32_t>(y + (m <= 2 ? 1 : 0)), m, d};
}

// Monday is 0. The remainder can be negative, so 7 is added before the last one: day -1 gives 2, a
// Wednesday.
int weekday_of_days(int64_t days) {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

int weekday_of(Date d) { return weekday_of_days(days_from_date(d)); }

// Instants before 1970 become 0 here, unlike in date_of, which keeps their real day.
int64_t unix_seconds(Timestamp t) { return t.unix_nanos < 0 ? 0 : t.unix_nanos / 1'000'000'000; }

Date date_of(Timestamp t) {
  return date_from_days(floor_div(floor_div(t.unix_nanos, kNanosPerSecond), kSecondsPerDay));
}

std::string format_rfc3339(Timestamp t) { return format_with_fraction(t, -1); }
std::string format_rfc3339_millis(Timestamp t) { return format_with_fraction(t, 3); }

std::optional<Date> parse_date_strict(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto ys = s.substr(0, 4), ms = s.substr(5, 2), ds = s.substr(8, 2);
  if (!all_digits(ys) || !all_digits(ms) || !all_digits(ds)) return std::nullopt;
  Date d{static_cast<int32_t>(digits_value(ys)), static_cast<uint32_t>(digits_value(ms)),
         static_cast<uint32_t>(digits_value(ds))};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
  return d;
}

std::optional<Date> parse_ymd(std::string_view text) {
  // A leading sign is stepped over so it is not taken for a separator: "-5-3-1" splits into year
  // -5, month 3 and day 1.
  size_t first = text.find('-', text.empty() || text[0] == '-' || text[0] == '+' ? 1 : 0);
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view year = text.substr(0, first);
  std::string_view month = text.substr(first + 1, second - first - 1);
  std::string_view day = text.substr(second + 1);
  bool negative = false;
  if (!year.empty() && (year[0] == '-' || year[0] == '+')) {
    negative = year[0] == '-';
    year.remove_prefix(1);
    // Only a signed year may exceed four digits: "+12345-1-1" is read, "12345-1-1" is refused.
    // Nine digits still fit an int32_t.
    if (!digits(year, 1, 9)) return std::nullopt;
  } else if (!digits(year, 1, 4)) {
    return std::nullopt;
  }
  if (!digits(month, 1, 2) || !digits(day, 1, 2)) return std::nullopt;
  int32_t y = static_cast<int32_t>(digits_value(year));  // at most 9 digits
  uint32_t m = static_cast<uint32_t>(digits_value(month));
  uint32_t d = static_cast<uint32_t>(digits_value(day));
  if (negative) y = -y;
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return Date{y, m, d};
}

std::string format_date(Date d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); 't', 'z' and a blank
  // separator are accepted as RFC 3339 allows.
  if (s.size() < 20) return std::nullopt;
  auto date = parse_date_strict(s.substr(0, 10));
  if (!date) return std::nullopt;
  char sep = s[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  // The minimum length checked at the top makes these fixed positions valid.
  if (s[13] != ':' || s[16] != ':') return std::nullopt;
  auto hs = s.substr(11, 2), mins = s.substr(14, 2), ss = s.substr(17, 2);
  if (!all_digits(hs) || !all_digits(mins) || !all_digits(ss)) return std::nullopt;
  int64_t h = digits_value(hs), mi = digits_value(mins), sec = digits_value(ss);
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (sec == 60) sec = 59;  // leap second: clamp, as a clock would show it
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0) return std::nullopt;
    int64_t scale = kNanosPerSecond;
    // Each digit is worth a tenth of the one before, so ".5" adds 500,000,000 ns. Digits after the
    // ninth are accepted but dropped.
    for (size_t i = start; i < pos && i < start + 9; ++i) {
      scale /= 10;
      nanos += (s[i] - '0') * scale;
    }
  }
  if (pos >= s.size()) return std::nullopt;
  int64_t offset_secs = 0;
  char z = s[pos];
  if (z == 'Z' || z == 'z') {
    ++pos;
  } else if (z == '+' || z == '-') {
    if (s.size() - pos != 6 || s[pos + 3] != ':') return std::nullopt;
    auto oh = s.substr(pos + 1, 2), om = s.substr(pos + 4, 2);
    if (!all_digits(oh) || !all_digits(om)) return std::nullopt;
    int64_t ohv = digits_value(oh), omv = digits_value(om);
    if (ohv > 23 || omv > 59) return std::nullopt;
    // The offset is subtracted below to reach UTC: 12:00+02:00 gives 7200 seconds and becomes
    // 10:00.
    offset_secs = (ohv * 3600 + omv * 60) * (z == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  int64_t secs = days_from_date(*date) * kSecondsPerDay + h * 3600 + mi * 60 + sec - offset_secs;
  return Timestamp{secs * kNanosPerSecond + nanos};
}

}  // namespace mosk
