/*
 * Runs the critical path computation on small hand-built schedules and checks dates, floats, flags
 * and failures. Builder functions make activities and links, input_of bundles them with an anchor
 * date, and compute either returns one row per activity plus the project dates or throws CpmError.
 * A table of named cases states its expectations as text, matched against rows turned into sets of
 * tokens. The remaining tests call compute directly for 64-bit extremes, far dates, special
 * calendars and parallel links.
 */
#include "schedule/cpm.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>

namespace mosk::schedule::cpm {
namespace schedule_cpm_test {

Date D(const char* text) { return *parse_date_strict(text); }

CpmActivity act(const char* id, int64_t duration) { return CpmActivity{id, duration, {}, {}, {}}; }
// Takes the activity by value, so a shared base such as a5 in edge_cases can be varied without
// changing it.
CpmActivity with_planned(CpmActivity a, const char* date) {
  a.planned_start = D(date);
  return a;
}
CpmActivity with_constraint(CpmActivity a, ConstraintKind kind, const char* date) {
  a.constraint = kind;
  if (date) a.constraint_date = D(date);
  return a;
}
CpmActivity with_date_only(CpmActivity a, const char* date) {
  a.constraint_date = D(date);
  return a;
}
CpmLink link(const char* pred, const char* succ, LinkType type = LinkType::FS, int64_t lag = 0) {
  return CpmLink{pred, succ, lag, type};
}

// The default anchor is a Monday, so working-day offset 0 is the anchor itself and offset 5 is
// Monday 13 January. Tests that need another calendar assign in.calendar afterwards.
CpmInput input_of(std::vector<CpmActivity> activities, std::vector<CpmLink> links = {},
                  const char* anchor = "2025-01-06") {
  CpmInput in;
  in.activities = std::move(activities);
  in.links = std::move(links);
  in.anchor = D(anchor);
  return in;
}

// A row as the tokens a case may name: "es=", "ef=", "ls=", "lf=", "tf=",
// "ff=", "crit=", "near=", "longest=".
std::set<std::string> tokens_of(const CpmRow& r) {
  return {"es=" + format_date(r.early_start),
          "ef=" + format_date(r.early_finish),
          "ls=" + format_date(r.late_start),
          "lf=" + format_date(r.late_finish),
          "tf=" + std::to_string(r.total_float),
          "ff=" + std::to_string(r.free_float),
          std::string("crit=") + (r.is_critical ? "1" : "0"),
          std::string("near=") + (r.is_near_critical ? "1" : "0"),
          std::string("longest=") + (r.on_longest_path ? "1" : "0")};
}

// A null error means that the input must compute; the lines in expect are checked then, and
// skipped once compute throws.
struct EdgeCase {
  const char* name;
  CpmInput input;
  // "ID token token ..." per row that the case checks; "finish=" and
  // "start=" check the project dates.
  std::vector<std::string> expect;
  const char* error = nullptr;  // the expected message when it must fail
};

// Offsets count working days from the anchor, with finishes exclusive: A runs from 0 to 5, which
// is 6 to 10 January. Start-to-finish with lag 4 puts B's finish at 0 + 4 = 4 and its start at 4 -
// 3 = 1, so 7 to 9 January. Must-start-on 8 January fixes B at offset 2, so A has late finish 2
// against early finish 5, a float of -3.
std::vector<EdgeCase> edge_cases() {
  using K = ConstraintKind;
  using T = LinkType;
  auto a5 = act("A", 5), b3 = act("B", 3);
  // In the loop case C is listed although it is merely downstream of A and B, while the unlinked D
  // is left out. The limit is 50,000 working days from the anchor: 6 January 2250 is about 58,700
  // away from the default anchor and fails, yet it works as the anchor itself, where A starts on
  // the 7th because the 6th is a Sunday.
  return {
      {"finish to start",
       input_of({a5, b3}, {link("A", "B")}),
       {"A es=2025-01-06 ef=2025-01-10 tf=0 crit=1 longest=1", "B es=2025-01-13 ef=2025-01-15 tf=0 crit=1 longest=1",
        "finish=2025-01-15"}},
      {"parallel branch has float",
       input_of({a5, b3, act("C", 2)}, {link("A", "B"), link("A", "C")}),
       {"C es=2025-01-13 ef=2025-01-14 tf=1 ff=1 crit=0 near=1 longest=0"}},
      {"start to start with lag", input_of({a5, b3}, {link("A", "B", T::SS, 2)}), {"B es=2025-01-08"}},
      {"finish to finish", input_of({a5, b3}, {link("A", "B", T::FF)}), {"B es=2025-01-08 ef=2025-01-10"}},
      {"lead", input_of({a5, b3}, {link("A", "B", T::FS, -2)}), {"B es=2025-01-09"}},
      {"start to finish", input_of({a5, b3}, {link("A", "B", T::SF, 4)}), {"B es=2025-01-07 ef=2025-01-09"}},
      {"milestone",
       input_of({act("M", 0), b3}, {link("M", "B")}),
       {"M es=2025-01-06 ef=2025-01-06", "B es=2025-01-06"}},
      {"saturday data date",
       input_of({a5}, {}, "2025-01-04"),
       {"A es=2025-01-06", "start=2025-01-04", "finish=2025-01-10"}},
      {"empty schedule on a saturday", input_of({}, {}, "2025-01-04"), {"start=2025-01-04", "finish=2025-01-06"}},
      {"planned start before the anchor",
       input_of({a5, with_planned(b3, "2024-12-02")}, {link("A", "B")}),
       {"B es=2025-01-13"}},
      {"planned start later",
       input_of({a5, with_planned(b3, "2025-01-15")}, {link("A", "B")}),
       {"B es=2025-01-15 longest=1", "A tf=2 longest=0"}},
      {"must start on", input_of({a5, with_constraint(b3, K::Mso, "2025-01-20")}, {link("A", "B")}), {"B es=2025-01-20"}},
      {"must start on a saturday",
       input_of({a5, with_constraint(b3, K::Mso, "2025-01-18")}, {link("A", "B")}),
       {"B es=2025-01-20"}},
      {"must start before the predecessor ends",
       input_of({a5, with_constraint(b3, K::Mso, "2025-01-08")}, {link("A", "B")}),
       {"B es=2025-01-08 tf=0", "A tf=-3 crit=1"}},
      {"must finish on",
       input_of({with_constraint(b3, K::Mfo, "2025-01-17")}),
       {"B es=2025-01-15 ef=2025-01-17 tf=0"}},
      {"finish no later than",
       input_of({with_constraint(a5, K::Fnlt, "2025-01-09")}),
       {"A ef=2025-01-10 tf=-1 crit=1"}},
      {"start no earlier than",
       input_of({with_constraint(a5, K::Snet, "2025-01-08")}),
       {"A es=2025-01-08 ef=2025-01-14"}},
      {"as late as possible is computed as soon as possible",
       input_of({a5, with_constraint(b3, K::Alap, "2025-01-27"), act("C", 9)}, {link("A", "B")}),
       {"B es=2025-01-13 tf=1"}},
      {"a constraint date without a constraint is ignored",
       input_of({a5, with_date_only(b3, "2025-01-27")}, {}),
       {"B es=2025-01-06"}},
      {"loop", input_of({act("A", 1), act("B", 1), act("C", 1), act("D", 1)},
                        {link("A", "B"), link("B", "A"), link("B", "C")}),
       {}, "cyclic dependency detected involving items: [\"A\", \"B\", \"C\"]"},
      {"link to itself", input_of({act("A", 1)}, {link("A", "A")}), {},
       "cyclic dependency detected involving items: [\"A\"]"},
      {"unknown predecessor first", input_of({a5}, {link("X", "Y")}), {}, "dependency references unknown item: X"},
      {"unknown successor", input_of({a5}, {link("A", "Y")}), {}, "dependency references unknown item: Y"},
      {"planned start in 2250",
       input_of({with_planned(a5, "2250-01-06")}),
       {},
       "computed date is outside the working-day range Mosk can compute"},
      {"planned start in 2250 as the anchor", input_of({with_planned(a5, "2250-01-06")}, {}, "2250-01-06"),
       {"A es=2250-01-07", "start=2250-01-06"}},
      {"the limit itself is allowed",
       input_of({act("A", 50'000)}),
       {"A tf=0"}},
      {"one past the limit", input_of({act("A", 50'001)}), {},
       "computed date is outside the working-day range Mosk can compute"},
  };
}

TEST(Cpm, EdgeCases) {
  for (const EdgeCase& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    std::optional<ScheduleComputation> got;
    try {
      got = compute(c.input);
    } catch (const CpmError& e) {
      EXPECT_EQ(c.error ? c.error : "(no error)", std::string(e.what()));
      continue;
    }
    // gtest evaluates the streamed message on failure, which is exactly when c.error is not null.
    // A failure here ends the test, so later cases do not run.
    ASSERT_EQ(c.error, nullptr) << "expected: " << c.error;
    ASSERT_EQ(got->items.size(), c.input.activities.size());
    for (const std::string& line : c.expect) {
      std::istringstream words(line);
      std::string head, token;
      words >> head;
      if (head.rfind("finish=", 0) == 0) {
        EXPECT_EQ("finish=" + format_date(got->project_finish), head);
        continue;
      }
      if (head.rfind("start=", 0) == 0) {
        EXPECT_EQ("start=" + format_date(got->project_start), head);
        continue;
      }
      const CpmRow* row = nullptr;
      for (const CpmRow& r : got->items)
        if (r.id == head) row = &r;
      ASSERT_NE(row, nullptr) << head;
      auto have = tokens_of(*row);
      while (words >> token) EXPECT_TRUE(have.count(token)) << head << " " << token;
    }
  }
}

// Catches CpmError and nothing else. When compute succeeds the failure is already recorded, and
// the returned UnknownItem is a filler that matches none of the kinds the callers expect.
CpmError::Kind failure_of(const CpmInput& in) {
  try {
    compute(in);
  } catch (const CpmError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "computed without failure";
  return CpmError::Kind::UnknownItem;
}

TEST(Cpm, HugeLagsAndDurationsFailWithOutOfRange) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(failure_of(input_of({act("A", 5), act("B", 3)}, {link("A", "B", LinkType::FS, max)})),
            CpmError::Kind::OutOfRange);
  // B's finish would be 5 + max while its start, after subtracting the duration max, would be just
  // 5; the large finish still has to fail.
  EXPECT_EQ(failure_of(input_of({act("A", 5), act("B", max)}, {link("A", "B", LinkType::FF, max)})),
            CpmError::Kind::OutOfRange);
  EXPECT_EQ(failure_of(input_of({act("A", max), act("B", 3)}, {link("A", "B", LinkType::SS, max)})),
            CpmError::Kind::OutOfRange);
  // Only the backward pass goes out of range: LF(A) = LS(B) - L.
  EXPECT_EQ(failure_of(input_of({act("A", 5), with_constraint(act("B", 3), ConstraintKind::Mso, "2025-01-08")},
                                {link("A", "B", LinkType::FS, max)})),
            CpmError::Kind::OutOfRange);
}

TEST(Cpm, HugeLeadsAreComputedExactly) {
  // LS(B) - L + d and similar sums pass the 64-bit limit on the way.
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (LinkType type : {LinkType::FS, LinkType::SS, LinkType::FF, LinkType::SF}) {
    SCOPED_TRACE(static_cast<int>(type));
    // The + 10 leaves room for the free float, which subtracts the lag: the largest sum is for SF,
    // 3 - 0 - (min + 10), or max - 6. C makes the project 8 days long, so B floats 8 - 3 = 5 and A
    // 8 - 5 = 3, as if the link were absent.
    auto got = compute(input_of({act("A", 5), act("B", 3), act("C", 8)}, {link("A", "B", type, min + 10)}));
    EXPECT_EQ(format_date(got.items[1].early_start), "2025-01-06");
    EXPECT_EQ(got.items[1].total_float, 5);
    EXPECT_EQ(got.items[0].total_float, 3);
    EXPECT_FALSE(got.items[0].on_longest_path);
  }
  auto got = compute(input_of({act("A", 5), act("B", 3)}, {link("A", "B", LinkType::FS, min)}));
  // Free float is B's start less A's finish less the lag: 0 - 5 + 2^63, which is max - 4. The
  // start-to-start link below measures from A's start, giving 2^63, one more than max.
  EXPECT_EQ(got.items[0].free_float, std::numeric_limits<int64_t>::max() - 4);
  // A free float past the 64-bit range cannot be given.
  EXPECT_EQ(failure_of(input_of({act("A", 5), act("B", 3)}, {link("A", "B", LinkType::SS, min)})),
            CpmError::Kind::OutOfRange);
}

TEST(Cpm, FarPlannedStartFailsFast) {
  auto in = input_of({act("A", 5), with_planned(act("B", 3), "9999-12-31")}, {link("A", "B")});
  EXPECT_EQ(failure_of(in), CpmError::Kind::OutOfRange);
  // Also when the date lies after the calendar's last working day.
  in.calendar = WorkCalendar(WorkCalendar::monday_to_friday(), {{D("9999-12-31"), false}});
  EXPECT_EQ(failure_of(in), CpmError::Kind::OutOfRange);
  // A far finish-no-later-than date leaves no mark.
  auto far_deadline = compute(input_of({with_constraint(act("A", 5), ConstraintKind::Fnlt, "9999-12-30")}));
  // Late finish is the earlier of the project finish and the deadline, so a deadline thousands of
  // years away leaves 5 - 5 = 0.
  EXPECT_EQ(far_deadline.items[0].total_float, 0);
  auto past_last = input_of({with_constraint(act("A", 5), ConstraintKind::Fnlt, "9999-12-31")});
  past_last.calendar = in.calendar;
  EXPECT_EQ(compute(past_last).items[0].total_float, 0);
}

TEST(Cpm, CalendarWithoutWorkingDays) {
  const WorkCalendar::Week none{false, false, false, false, false, false, false};
  auto in = input_of({act("A", 5)});
  in.calendar = WorkCalendar(none);
  try {
    compute(in);
    ADD_FAILURE() << "computed without failure";
  } catch (const CpmError& e) {
    EXPECT_EQ(e.kind(), CpmError::Kind::NoWorkingDay);
    EXPECT_EQ(std::string(e.what()), "the working-day calendar has no working day on or after 2025-01-06");
  }
  in.activities.clear();
  // Even without activities a first working day is needed, since an empty schedule finishes on it.
  EXPECT_EQ(failure_of(in), CpmError::Kind::NoWorkingDay);

  // Three working days in all: a 3-day activity fits, a 4-day one does not.
  in.calendar = WorkCalendar(none, {{D("2025-01-07"), true}, {D("2025-02-01"), true}, {D("2025-03-01"), true}});
  in.activities = {act("A", 3)};
  auto got = compute(in);
  EXPECT_EQ(format_date(got.items[0].early_start), "2025-01-07");
  // The three worked days are the whole supply: the activity ends on the last one and needs no
  // further day after it.
  EXPECT_EQ(format_date(got.items[0].early_finish), "2025-03-01");
  in.activities = {act("A", 4)};
  EXPECT_EQ(failure_of(in), CpmError::Kind::OutOfRange);
}

TEST(Cpm, ParallelLinksAllCount) {
  auto got = compute(input_of({act("A", 5), act("B", 3)},
                              {link("A", "B", LinkType::FS, 0), link("A", "B", LinkType::FS, 2)}));
  // The lag of 2 wins: B starts at 5 + 2 = 7, Wednesday 15 January, where the first link alone
  // would give the 13th. Free float takes the tighter link, min(7 - 5 - 0, 7 - 5 - 2) = 0.
  EXPECT_EQ(format_date(got.items[1].early_start), "2025-01-15");
  EXPECT_EQ(got.items[0].free_float, 0);
}

}  // namespace
}  // namespace mosk::schedule::cpm
