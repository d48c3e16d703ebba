#pragma once
// A deliberately plain working-day calendar for the tests: it walks one
// calendar day at a time. Where such a walk would never end (no working day
// in the week and none among the exceptions ahead) it answers nullopt.
#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "util/time.h"

namespace mosk::schedule::testing {

struct NaiveCalendar {
  std::array<bool, 7> week{true, true, true, true, true, false, false};
  std::map<Date, bool> exceptions;

  bool is_working(Date d) const {
    auto it = exceptions.find(d);
    return it != exceptions.end() ? it->second : week[weekday_of(d)];
  }

  static Date next(Date d) { return date_from_days(days_from_date(d) + 1); }

  bool endless_from(Date d) const {
    for (bool w : week)
      if (w) return false;
    return exceptions.empty() || d > exceptions.rbegin()->first;
  }

  std::optional<Date> snap(Date d) const {
    while (!is_working(d)) {
      if (endless_from(d)) return std::nullopt;
      d = next(d);
    }
    return d;
  }

  std::optional<Date> add(Date start, uint64_t n) const {
    auto d = snap(start);
    if (!d) return std::nullopt;
    for (uint64_t counted = 0; counted < n;) {
      if (endless_from(*d)) return std::nullopt;
      d = next(*d);
      if (is_working(*d)) ++counted;
    }
    return d;
  }

  std::optional<uint64_t> between(Date a, Date b) const {
    auto from = snap(a), to = snap(b);
    if (!from || !to) return std::nullopt;
    uint64_t count = 0;
    for (Date d = *from; d < *to; d = next(d))
      if (is_working(d)) ++count;
    return count;
  }
};

}  // namespace mosk::schedule::testing
