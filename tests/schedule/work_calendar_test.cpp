/*
 * Checks working-day arithmetic in three ways: dates worked out by hand, the edges where no answer
 * exists, and random calendars compared with the day-by-day walk of NaiveCalendar. Three rules run
 * through the tests. A start that is not a working day first moves forward to one, a range counts
 * its start but not its end, and a search that runs out of dates or working days throws
 * DateOverflow with the name of the called method. NaiveCalendar reports the same dead ends as
 * nullopt, so the random test pairs each nullopt with a throw.
 */
#include "schedule/work_calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "schedule/naive_calendar.h"

namespace mosk::schedule {
namespace schedule_work_calendar_test {

// The text must be a valid strict date, as the parse result is dereferenced without a check.
Date D(const char* text) { return *parse_date_strict(text); }
std::string S(Date d) { return format_date(d); }

// Moves by calendar days, not working days; n may be negative.
Date plus_days(Date d, int64_t n) { return date_from_days(days_from_date(d) + n); }

// With this week only an exception can make a day working, so the supply of working days is
// finite.
constexpr WorkCalendar::Week kNoWorkingDay{false, false, false, false, false, false, false};

// The default week with a holiday on Wednesday 2025-01-08 and a working
// Saturday 2025-01-11.
WorkCalendar holiday_and_saturday() {
  return WorkCalendar(WorkCalendar::monday_to_friday(), {{D("2025-01-08"), false}, {D("2025-01-11"), true}});
}

TEST(WorkCalendar, HolidayAndWorkingSaturday) {
  WorkCalendar cal = holiday_and_saturday();
  EXPECT_FALSE(cal.is_working(D("2025-01-08")));
  EXPECT_TRUE(cal.is_working(D("2025-01-11")));
  EXPECT_FALSE(cal.is_working(D("2025-01-12")));
  EXPECT_EQ(S(cal.snap_forward(D("2025-01-08"))), "2025-01-09");
  // From Monday the 6th the count goes Tuesday 7, Thursday 9, Friday 10, skipping the holiday. The
  // fourth day is the working Saturday, and the fifth skips Sunday and lands on Monday the 13th.
  EXPECT_EQ(S(cal.add_working_days(D("2025-01-06"), 3)), "2025-01-10");
  EXPECT_EQ(S(cal.add_working_days(D("2025-01-06"), 4)), "2025-01-11");
  EXPECT_EQ(S(cal.add_working_days(D("2025-01-06"), 5)), "2025-01-13");
  // Counts the 6th, 7th, 9th, 10th and 11th; the end date itself is left out.
  EXPECT_EQ(cal.working_days_between(D("2025-01-06"), D("2025-01-13")), 5u);
}

TEST(WorkCalendar, WeekendAndBackwardRanges) {
  WorkCalendar cal;
  // Adding zero days still snaps, so Saturday the 4th becomes Monday the 6th.
  EXPECT_EQ(S(cal.add_working_days(D("2025-01-04"), 0)), "2025-01-06");
  EXPECT_EQ(S(cal.snap_forward(D("2025-01-05"))), "2025-01-06");
  // A range that runs backward counts 0, neither a negative number nor an error.
  EXPECT_EQ(cal.working_days_between(D("2025-01-13"), D("2025-01-06")), 0u);
  // Saturday and the following Monday snap to the same day.
  EXPECT_EQ(cal.working_days_between(D("2025-01-04"), D("2025-01-06")), 0u);
}

TEST(WorkCalendar, ExceptionsThatRepeatTheWeekChangeNothing) {
  WorkCalendar plain;
  // The 7th is a Tuesday and the 11th a Saturday, so both entries say what the week says already.
  // Counting an exception without comparing it with the week would shift the results.
  WorkCalendar repeated(WorkCalendar::monday_to_friday(), {{D("2025-01-07"), true}, {D("2025-01-11"), false}});
  for (int i = 0; i < 30; ++i) {
    Date a = plus_days(D("2025-01-01"), i);
    EXPECT_EQ(plain.is_working(a), repeated.is_working(a));
    EXPECT_EQ(plain.add_working_days(a, 7), repeated.add_working_days(a, 7));
  }
}

TEST(WorkCalendar, FarDatesInClosedForm) {
  WorkCalendar cal;
  Date monday = D("2025-01-06");
  const uint64_t weeks = 380'000;  // into the 8300s
  Date far = plus_days(monday, 7 * static_cast<int64_t>(weeks));
  EXPECT_EQ(cal.working_days_between(monday, far), 5 * weeks);
  EXPECT_EQ(cal.add_working_days(monday, 5 * weeks), far);

  // One holiday on a far weekday and one working Sunday nearby.
  WorkCalendar with(WorkCalendar::monday_to_friday(), {{plus_days(far, -3), false}, {D("2025-01-12"), true}});
  // The holiday on the Friday before the far Monday takes one day away and the working Sunday adds
  // one, so the total is again five per week.
  EXPECT_EQ(with.working_days_between(monday, far), 5 * weeks);
  // The range now ends on the far Thursday. The last week gives only Monday to Wednesday, two
  // fewer than five, and the Sunday adds one, hence one less than the full count.
  EXPECT_EQ(with.working_days_between(monday, plus_days(far, -4)), 5 * weeks - 1);
  EXPECT_EQ(with.add_working_days(monday, 5 * weeks - 1), plus_days(far, -4));

  EXPECT_EQ(S(cal.snap_forward(D("9999-12-31"))), "9999-12-31");  // a Friday
  EXPECT_EQ(cal.working_days_between(D("9999-12-27"), D("9999-12-31")), 4u);
}

TEST(WorkCalendar, SteppingPastTheLastDateFails) {
  WorkCalendar cal;
  // Expects a DateOverflow with exactly this text. An operation that returns is reported as a
  // failure, and any other exception type escapes to the test.
  auto fails_with = [](auto op, const std::string& text) {
    try {
      op();
      ADD_FAILURE() << "no failure, expected " << text;
    } catch (const DateOverflow& e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  fails_with([&] { cal.add_working_days(D("9999-12-31"), 1); }, "date overflow in add_working_days");
  // The walk stops at the last date: Monday 9999-12-27 to Friday 9999-12-31.
  const std::vector<Date> last_week = cal.first_working_days(D("9999-12-25"), 10);
  // Ten days were asked for and five exist. The list comes back short without an exception, unlike
  // add_working_days.
  ASSERT_EQ(last_week.size(), 5u);
  EXPECT_EQ(S(last_week.front()), "9999-12-27");
  EXPECT_EQ(S(last_week.back()), "9999-12-31");
  // The largest possible count must end in the overflow error, not wrap round to some valid date.
  fails_with([&] { cal.add_working_days(D("2025-01-06"), std::numeric_limits<uint64_t>::max()); },
             "date overflow in add_working_days");
  WorkCalendar last_off(WorkCalendar::monday_to_friday(), {{D("9999-12-31"), false}});
  fails_with([&] { last_off.snap_forward(D("9999-12-31")); }, "date overflow in snap_forward");
  // The end of a range is snapped too. Here it is a holiday on the last date with nothing after
  // it, so the count fails even though the start is fine.
  fails_with([&] { last_off.working_days_between(D("2025-01-06"), D("9999-12-31")); },
             "date overflow in working_days_between");
  EXPECT_EQ(S(last_off.snap_forward(D("9999-12-30"))), "9999-12-30");
}

TEST(WorkCalendar, NoWorkingDayAheadFailsInsteadOfLooping) {
  auto fails_with = [](auto op, const std::string& text) {
    try {
      op();
      ADD_FAILURE() << "no failure, expected " << text;
    } catch (const DateOverflow& e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  WorkCalendar none(kNoWorkingDay);
  fails_with([&] { none.snap_forward(D("2025-01-06")); }, "date overflow in snap_forward");
  // Even zero days fail, because the start must first snap to a working day.
  fails_with([&] { none.add_working_days(D("2025-01-06"), 0); }, "date overflow in add_working_days");
  fails_with([&] { none.working_days_between(D("2025-01-06"), D("2025-01-07")); },
             "date overflow in working_days_between");
  // Asking about a single date needs no search, so it still has an answer.
  EXPECT_FALSE(none.is_working(D("2025-01-06")));

  // Only two working days exist, both exceptions.
  WorkCalendar two(kNoWorkingDay, {{D("2025-03-01"), true}, {D("2025-03-05"), true}});
  EXPECT_EQ(S(two.snap_forward(D("2025-01-06"))), "2025-03-01");
  EXPECT_EQ(S(two.add_working_days(D("2025-01-06"), 1)), "2025-03-05");
  // The start snaps to 2025-03-01, which is counted; the end, 2025-03-05, is not.
  EXPECT_EQ(two.working_days_between(D("2025-01-06"), D("2025-03-05")), 1u);
  fails_with([&] { two.add_working_days(D("2025-01-06"), 2); }, "date overflow in add_working_days");
  fails_with([&] { two.snap_forward(D("2025-03-06")); }, "date overflow in snap_forward");
}

// Random calendars against the day-by-day walk, with the two identities.
TEST(WorkCalendar, AgreesWithDayByDayWalk) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937_64 rng(20250106);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Date base = D("2025-01-01");
  for (int round = 0; round < 300; ++round) {
    testing::NaiveCalendar naive;
    for (bool& w : naive.week) w = pick(0, 9) < 6;
    // Every tenth round has no regular working day, which makes running out of days common enough
    // to be tested.
    if (round % 10 == 0) naive.week = kNoWorkingDay;
    // Up to eight exceptions; two that fall on the same date leave only the later one.
    for (int e = pick(0, 8); e > 0; --e) naive.exceptions[plus_days(base, pick(-10, 80))] = pick(0, 1) == 1;
    WorkCalendar cal(naive.week, naive.exceptions);

    for (int q = 0; q < 40; ++q) {
      // Queries reach past both ends of the exception range of -10 to 80, so some start after the
      // last exception.
      Date a = plus_days(base, pick(-15, 90));
      Date b = plus_days(base, pick(-15, 90));
      uint64_t n = static_cast<uint64_t>(pick(0, 30));
      SCOPED_TRACE(S(a) + " " + S(b) + " n=" + std::to_string(n));
      EXPECT_EQ(cal.is_working(a), naive.is_working(a));

      auto snap = naive.snap(a);
      if (snap) {
        EXPECT_EQ(cal.snap_forward(a), *snap);
      } else {
        EXPECT_THROW(cal.snap_forward(a), DateOverflow);
      }
      // One walk gives every date up to n working days on, or those before
      // the walk runs out of working days.
      const std::vector<Date> walked = cal.first_working_days(a, n + 1);
      for (uint64_t k = 0; k <= n; ++k) {
        auto want = naive.add(a, k);
        if (k < walked.size()) {
          EXPECT_EQ(want, std::optional<Date>(walked[k])) << "k=" << k;
        } else {
          EXPECT_FALSE(want) << "k=" << k;
        }
      }
      auto added = naive.add(a, n);
      if (added) {
        EXPECT_EQ(cal.add_working_days(a, n), *added);
        // First identity: counting from a to the date n working days on gives n back.
        EXPECT_EQ(cal.working_days_between(a, *added), n);
      } else {
        EXPECT_THROW(cal.add_working_days(a, n), DateOverflow);
      }
      auto between = naive.between(a, b);
      if (between) {
        EXPECT_EQ(cal.working_days_between(a, b), *between);
        // Second identity: adding the counted days to a reaches the snapped b. It needs b at or
        // after a, since a backward range counts 0 and would lead to the snapped a instead.
        if (b >= a) {
          EXPECT_EQ(cal.add_working_days(a, *between), cal.snap_forward(b));
        }
      } else {
        EXPECT_THROW(cal.working_days_between(a, b), DateOverflow);
      }
    }
  }
}

}  // namespace
}  // namespace mosk::schedule
