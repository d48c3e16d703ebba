#include "schedule/work_calendar.h"

#include <algorithm>
#include <limits>
#include <string>

namespace mosk::schedule {
namespace {

const int64_t kLastDay = days_from_date(WorkCalendar::kLastDate);
// Stands for "no such working day up to the last date".
constexpr int64_t kBeyond = std::numeric_limits<int64_t>::max();

[[noreturn]] void overflow(const char* op) { throw DateOverflow(std::string("date overflow in ") + op); }

}  // namespace

WorkCalendar::WorkCalendar() : WorkCalendar(monday_to_friday()) {}

WorkCalendar::WorkCalendar(Week week, std::map<Date, bool> exceptions)
    : week_(week), exceptions_(std::move(exceptions)) {
  for (int i = 0; i < 14; ++i) week_prefix_[i + 1] = week_prefix_[i] + (week_[i % 7] ? 1 : 0);
  change_prefix_.push_back(0);
  for (const auto& [date, working] : exceptions_) {
    int64_t day = days_from_date(date);
    if (week_[weekday_of_days(day)] == working) continue;  // changes nothing
    change_days_.push_back(day);
    change_working_.push_back(working);
    change_prefix_.push_back(change_prefix_.back() + (working ? 1 : -1));
  }
}

bool WorkCalendar::is_working(Date d) const {
  auto it = exceptions_.find(d);
  return it != exceptions_.end() ? it->second : week_[weekday_of(d)];
}

// Working days of the week pattern alone in [a, b), a <= b, in closed form.
int64_t WorkCalendar::week_days_between(int64_t a, int64_t b) const {
  int64_t len = b - a;
  int w = weekday_of_days(a);
  int rem = static_cast<int>(len % 7);
  return (len / 7) * week_prefix_[7] + week_prefix_[w + rem] - week_prefix_[w];
}

// Working days in [a, b), a <= b.
int64_t WorkCalendar::working_days_in(int64_t a, int64_t b) const {
  auto lo = std::lower_bound(change_days_.begin(), change_days_.end(), a) - change_days_.begin();
  auto hi = std::lower_bound(change_days_.begin(), change_days_.end(), b) - change_days_.begin();
  return week_days_between(a, b) + change_prefix_[hi] - change_prefix_[lo];
}

// The r-th (0-based) working day of the week pattern alone on or after
// `from`, or kBeyond. REQUIRES: the week has a working day.
int64_t WorkCalendar::nth_week_day(int64_t from, uint64_t r) const {
  uint64_t per_week = static_cast<uint64_t>(week_prefix_[7]);
  uint64_t weeks = r / per_week;
  uint64_t rest = r % per_week;
  if (from > kLastDay || weeks > static_cast<uint64_t>(kLastDay - from) / 7) return kBeyond;
  int64_t day = from + 7 * static_cast<int64_t>(weeks);
  for (;; ++day) {
    if (!week_[weekday_of_days(day)]) continue;
    if (rest == 0) break;
    --rest;
  }
  return day <= kLastDay ? day : kBeyond;
}

// The k-th (0-based) working day on or after `from`, or kBeyond. The
// exceptions that change the week are searched for the stretch that holds
// the answer; inside a stretch the week pattern alone decides.
int64_t WorkCalendar::nth_working_day(int64_t from, uint64_t k) const {
  size_t lo = std::lower_bound(change_days_.begin(), change_days_.end(), from) - change_days_.begin();
  // Working days in [from, change_days_[i]), non-decreasing in i.
  auto before = [&](size_t i) {
    return static_cast<uint64_t>(week_days_between(from, change_days_[i]) + change_prefix_[i] -
                                 change_prefix_[lo]);
  };
  size_t n = change_days_.size();
  size_t first_past = lo, count = n - lo;  // first i >= lo with before(i) > k
  while (count > 0) {
    size_t half = count / 2;
    if (before(first_past + half) <= k) {
      first_past += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  int64_t start = from;
  uint64_t rest = k;
  if (first_past > lo) {
    size_t i = first_past - 1;
    uint64_t ahead = before(i);
    if (change_working_[i]) {
      if (ahead == k) return change_days_[i] <= kLastDay ? change_days_[i] : kBeyond;
      ++ahead;
    }
    start = change_days_[i] + 1;
    rest = k - ahead;
  }
  if (week_prefix_[7] == 0) return kBeyond;
  return nth_week_day(start, rest);
}

int64_t WorkCalendar::snap(int64_t day, const char* op) const {
  int64_t first = day <= kLastDay ? nth_working_day(day, 0) : kBeyond;
  if (first == kBeyond) overflow(op);
  return first;
}

Date WorkCalendar::snap_forward(Date d) const {
  return date_from_days(snap(days_from_date(d), "snap_forward"));
}

Date WorkCalendar::add_working_days(Date start, uint64_t n) const {
  int64_t s = snap(days_from_date(start), "add_working_days");
  int64_t day = nth_working_day(s, n);
  if (day == kBeyond) overflow("add_working_days");
  return date_from_days(day);
}

uint64_t WorkCalendar::working_days_between(Date from, Date to) const {
  int64_t a = snap(days_from_date(from), "working_days_between");
  int64_t b = snap(days_from_date(to), "working_days_between");
  return a >= b ? 0 : static_cast<uint64_t>(working_days_in(a, b));
}

std::vector<Date> WorkCalendar::first_working_days(Date start, size_t count) const {
  std::vector<Date> out;
  out.reserve(count);
  int64_t day = days_from_date(start);
  // The next exception that changes its weekday, on or after `day`.
  size_t next = std::lower_bound(change_days_.begin(), change_days_.end(), day) - change_days_.begin();
  if (week_prefix_[7] == 0) {
    // Only such exceptions work: each one is a working day.
    for (; out.size() < count && next < change_days_.size() && change_days_[next] <= kLastDay; ++next)
      out.push_back(date_from_days(change_days_[next]));
    return out;
  }
  for (int w = weekday_of_days(day); out.size() < count && day <= kLastDay; ++day, w = w == 6 ? 0 : w + 1) {
    bool working = week_[w];
    if (next < change_days_.size() && change_days_[next] == day) working = change_working_[next++];
    if (working) out.push_back(date_from_days(day));
  }
  return out;
}

}  // namespace mosk::schedule
