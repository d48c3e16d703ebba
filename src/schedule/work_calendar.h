#pragma once
// The working-day calendar of a schedule: a seven-flag work week (Monday
// first) and dated exceptions that override the week for one day in either
// direction (a holiday, or a catch-up working Saturday). Every duration, lag
// and offset of the schedule is counted in its working days.
//
// Dates run up to 9999-12-31, the last day that "YYYY-MM-DD" can carry. An
// operation whose answer would lie after it (also when no working day lies
// ahead at all, as with a week of no working day) throws DateOverflow naming
// itself. Every query costs O(log E) for E exceptions, however far apart the
// dates are.
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "util/time.h"

namespace mosk::schedule {

// "date overflow in snap_forward", "... in add_working_days", "... in
// working_days_between".
class DateOverflow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorkCalendar {
 public:
  // Index 0 = Monday .. 6 = Sunday; true = working day.
  using Week = std::array<bool, 7>;

  static constexpr Date kLastDate{9999, 12, 31};

  // Monday to Friday working, no exceptions.
  WorkCalendar();
  // REQUIRES: the exception dates are real calendar dates.
  explicit WorkCalendar(Week week, std::map<Date, bool> exceptions = {});

  static Week monday_to_friday() { return {true, true, true, true, true, false, false}; }

  const Week& week() const { return week_; }
  const std::map<Date, bool>& exceptions() const { return exceptions_; }

  // REQUIRES for all four: real calendar dates.
  // The exception for d decides when there is one, else d's weekday.
  bool is_working(Date d) const;
  // The first working day on or after d.
  Date snap_forward(Date d) const;
  // The n-th working day after snap_forward(start); snap_forward(start) for n = 0.
  Date add_working_days(Date start, uint64_t n) const;
  // The number of working days in [snap_forward(from), snap_forward(to)),
  // 0 when that range is empty.
  uint64_t working_days_between(Date from, Date to) const;
  // add_working_days(start, k) for k = 0 .. count - 1, in one walk over the
  // days: fewer when the last date comes first. O(count + the days walked).
  std::vector<Date> first_working_days(Date start, size_t count) const;

 private:
  int64_t week_days_between(int64_t a, int64_t b) const;
  int64_t working_days_in(int64_t a, int64_t b) const;
  int64_t nth_week_day(int64_t from, uint64_t r) const;
  int64_t nth_working_day(int64_t from, uint64_t k) const;
  int64_t snap(int64_t day, const char* op) const;

  Week week_;
  std::map<Date, bool> exceptions_;
  // Working weekdays among the first i days of a fortnight starting Monday.
  std::array<int64_t, 15> week_prefix_{};
  // The exceptions that differ from their weekday, by day number, and the
  // running sum of what they change: +1 for a working day, -1 for a holiday.
  std::vector<int64_t> change_days_;
  std::vector<bool> change_working_;
  std::vector<int64_t> change_prefix_;
};

}  // namespace mosk::schedule
