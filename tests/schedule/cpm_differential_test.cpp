// The engine against a plain reference on thousands of small random
// schedules: the reference walks the calendar day by day, finds loops by
// reachability and settles the passes by repeating them until nothing
// changes, so it shares no shortcut with the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "schedule/cpm.h"
#include "schedule/naive_calendar.h"

namespace mosk::schedule::cpm {
namespace schedule_cpm_differential_test {

using testing::NaiveCalendar;
using K = ConstraintKind;
using T = LinkType;

// What the reference and the engine both answer: an error text, or a result. When there is an
// error the result is left empty and is not compared.
struct Outcome {
  std::string error;  // empty when computed
  ScheduleComputation result;
};

// Stands for a date the calendar cannot count to. It lies far outside the range checked after the
// passes, yet leaves ample room in 64 bits for adding lags and durations.
constexpr int64_t kUnreachable = 1'000'000'000'000;

// Writes an id as it appears in the loop message, with quotes and backslashes escaped. The random
// ids include some like q"3, which must come out as "q\"3".
std::string quote_id(const std::string& id) {
  std::string out = "\"";
  for (char c : id) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Checks go in a fixed order: unknown ids, loops, an anchor without a working day, then the range.
// An input with several faults must give the same first error as the engine.
Outcome reference(const CpmInput& in, const NaiveCalendar& cal) {
  const size_t n = in.activities.size(), m = in.links.size();
  auto find = [&](const std::string& id) -> int {
    for (size_t i = 0; i < n; ++i)
      if (in.activities[i].id == id) return static_cast<int>(i);
    return -1;
  };
  std::vector<int> pred(m), succ(m);
  // Links are checked in input order, the predecessor before the successor, and the first unknown
  // id ends the check.
  for (size_t l = 0; l < m; ++l) {
    pred[l] = find(in.links[l].pred_id);
    if (pred[l] < 0) return {"dependency references unknown item: " + in.links[l].pred_id, {}};
    succ[l] = find(in.links[l].succ_id);
    if (succ[l] < 0) return {"dependency references unknown item: " + in.links[l].succ_id, {}};
  }

  // reach[u][v]: a chain of one or more links leads from u to v.
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (size_t l = 0; l < m; ++l) reach[pred[l]][succ[l]] = true;
  // The middle point k must be the outer loop: after step k, reach covers all chains whose inner
  // points are among the first k + 1 activities.
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j)
        if (reach[i][k] && reach[k][j]) reach[i][j] = true;
  std::vector<std::string> stuck;
  for (size_t v = 0; v < n; ++v) {
    // True for an activity on a loop or behind one. With a to b, b to a and b to c, all three are
    // named, in input order.
    bool after_loop = false;
    for (size_t u = 0; u < n; ++u)
      if (reach[u][u] && (u == v || reach[u][v])) after_loop = true;
    if (after_loop) stuck.push_back(in.activities[v].id);
  }
  if (!stuck.empty()) {
    std::string message = "cyclic dependency detected involving items: [";
    for (size_t i = 0; i < stuck.size(); ++i) message += (i ? ", " : "") + quote_id(stuck[i]);
    return {message + "]", {}};
  }

  if (!cal.snap(in.anchor))
    return {"the working-day calendar has no working day on or after " + format_date(in.anchor), {}};
  std::map<Date, int64_t> offsets;  // the passes repeat, the walks need not
  // Turns a date into a count of working days from the anchor, the unit in which both passes work.
  auto off = [&](Date d) -> int64_t {
    auto known = offsets.find(d);
    if (known != offsets.end()) return known->second;
    auto k = cal.between(in.anchor, d);
    return offsets[d] = k ? static_cast<int64_t>(*k) : kUnreachable;
  };
  auto dur = [&](size_t i) { return std::max<int64_t>(in.activities[i].duration, 0); };
  // A constraint without a date has no effect, and neither has a date without its constraint.
  auto dated = [&](size_t i, K kind) {
    return in.activities[i].constraint == kind && in.activities[i].constraint_date.has_value();
  };

  // Offsets count from the anchor, and a finish is the offset after the last day: start 0 with 5
  // days gives finish 5, though the last day worked is offset 4.
  std::vector<int64_t> es(n, 0), ef(n, 0), ls(n, 0), lf(n, 0);
  // Sweeps over all activities until one changes nothing. This ends because loops were refused
  // above: each sweep settles values at least one link further along.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      const CpmActivity& a = in.activities[i];
      // The start of zero is a floor, so a negative lag cannot put an activity before the anchor.
      int64_t d = dur(i), v = 0;
      for (size_t l = 0; l < m; ++l) {
        if (succ[l] != static_cast<int>(i)) continue;
        int64_t L = in.links[l].lag, p = pred[l];
        // Each link gives a lower bound for the start. For FF and SF the bound is on the finish,
        // so the duration is taken off: a predecessor finish of 5, lag 0 and 3 days give start 2.
        switch (in.links[l].type) {
          case T::FS: v = std::max(v, ef[p] + L); break;
          case T::SS: v = std::max(v, es[p] + L); break;
          case T::FF: v = std::max(v, ef[p] + L - d); break;
          case T::SF: v = std::max(v, es[p] + L - d); break;
        }
      }
      // A dated MSO or MFO replaces what the links and the planned start ask for. For MFO the
      // named day is the last one worked: offset 2 with 5 days gives 2 + 1 - 5 = -2, which is
      // raised to 0.
      if (dated(i, K::Mso)) {
        v = off(*a.constraint_date);
      } else if (dated(i, K::Mfo)) {
        v = std::max<int64_t>(0, off(*a.constraint_date) + 1 - d);
      } else {
        // Planned start and SNET are only lower bounds, so a later date from a link still wins.
        if (a.planned_start) v = std::max(v, off(*a.planned_start));
        if (dated(i, K::Snet)) v = std::max(v, off(*a.constraint_date));
      }
      if (v != es[i] || v + d != ef[i]) changed = true;
      es[i] = v;
      ef[i] = v + d;
    }
  }
  int64_t finish = 0;
  for (int64_t v : ef) finish = std::max(finish, v);
  std::fill(lf.begin(), lf.end(), finish);
  // The same method run backwards: late finishes begin at the project finish and links can only
  // pull them earlier. There is no floor here, so a late start may become negative.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      const CpmActivity& a = in.activities[i];
      int64_t d = dur(i), v = finish;
      for (size_t l = 0; l < m; ++l) {
        if (pred[l] != static_cast<int>(i)) continue;
        int64_t L = in.links[l].lag, s = succ[l];
        switch (in.links[l].type) {
          case T::FS: v = std::min(v, ls[s] - L); break;
          case T::SS: v = std::min(v, ls[s] - L + d); break;
          case T::FF: v = std::min(v, lf[s] - L); break;
          case T::SF: v = std::min(v, lf[s] - L + d); break;
        }
      }
      // MFO and MSO fix the late finish whatever the links say, while FNLT can only lower it. In
      // the MFO case above the late finish is 3 and the late start -2 against an early start of 0,
      // so the float is -2.
      if (dated(i, K::Mfo)) v = off(*a.constraint_date) + 1;
      else if (dated(i, K::Mso)) v = off(*a.constraint_date) + d;
      else if (dated(i, K::Fnlt)) v = std::min(v, off(*a.constraint_date) + 1);
      if (v != lf[i] || v - d != ls[i]) changed = true;
      lf[i] = v;
      ls[i] = v - d;
    }
  }
  const std::string out_of_range = "computed date is outside the working-day range Mosk can compute";
  // Checked only after both passes have settled, on raw offsets, so one activity out of range
  // fails the whole schedule. This is also where kUnreachable turns into an error.
  for (size_t i = 0; i < n; ++i)
    for (int64_t v : {es[i], ef[i], ls[i], lf[i]})
      if (v < -50'000 || v > 50'000) return {out_of_range, {}};

  auto has_out = [&](size_t i) { return std::count(pred.begin(), pred.end(), static_cast<int>(i)) > 0; };
  std::vector<bool> marked(n, false);
  bool any_seed = false;
  // The path is traced back from activities without a successor that end at the project finish.
  for (size_t i = 0; i < n; ++i)
    if (!has_out(i) && ef[i] == finish) marked[i] = any_seed = true;
  // There may be none: if a five-day A has only an SS link to a one-day B, A ends last but has a
  // successor. Then every activity ending at the finish is a starting point.
  if (!any_seed)
    for (size_t i = 0; i < n; ++i)
      if (ef[i] == finish) marked[i] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t l = 0; l < m; ++l) {
      int64_t p = pred[l], s = succ[l], L = in.links[l].lag;
      if (!marked[s] || marked[p]) continue;
      // A link is tight when it alone would put the successor exactly where it is. Only such links
      // carry the mark back to the predecessor.
      bool tight = false;
      switch (in.links[l].type) {
        case T::FS: tight = ef[p] + L == es[s]; break;
        case T::SS: tight = es[p] + L == es[s]; break;
        case T::FF: tight = ef[p] + L == ef[s]; break;
        case T::SF: tight = es[p] + L == ef[s]; break;
      }
      if (tight) marked[p] = changed = true;
    }
  }

  bool failed = false;
  // A negative offset is shown as the first working day, while the floats are still taken from the
  // raw numbers. A date the calendar cannot supply sets a flag that is read once all rows are
  // built.
  auto date_at = [&](int64_t k) {
    auto d = cal.add(in.anchor, static_cast<uint64_t>(std::max<int64_t>(k, 0)));
    if (!d) failed = true;
    return d.value_or(Date{});
  };
  Outcome out;
  out.result.project_start = in.anchor;
  // With no activities this stays the finish, so an empty schedule ends on its first working day.
  out.result.project_finish = date_at(0);
  for (size_t i = 0; i < n; ++i) {
    CpmRow r;
    r.id = in.activities[i].id;
    r.early_start = date_at(es[i]);
    // The finish offset is one past the last day worked, hence the - 1. An activity of zero days
    // has no last day and finishes where it starts.
    r.early_finish = dur(i) > 0 ? date_at(ef[i] - 1) : r.early_start;
    r.late_start = date_at(ls[i]);
    r.late_finish = dur(i) > 0 ? date_at(lf[i] - 1) : date_at(lf[i]);
    r.total_float = ls[i] - es[i];
    if (!has_out(i)) {
      r.free_float = finish - ef[i];
    } else {
      // The smallest gap over all outgoing links counts, and a negative one becomes zero. For FS,
      // a successor start of 8, a finish of 5 and a lag of 2 leave 1. The initial maximum never
      // remains, as at least one link goes out.
      int64_t least = INT64_MAX;
      for (size_t l = 0; l < m; ++l) {
        if (pred[l] != static_cast<int>(i)) continue;
        int64_t s = succ[l], L = in.links[l].lag;
        switch (in.links[l].type) {
          case T::FS: least = std::min(least, es[s] - ef[i] - L); break;
          case T::SS: least = std::min(least, es[s] - es[i] - L); break;
          case T::FF: least = std::min(least, ef[s] - ef[i] - L); break;
          case T::SF: least = std::min(least, ef[s] - es[i] - L); break;
        }
      }
      r.free_float = std::max<int64_t>(least, 0);
    }
    // Negative float counts as critical too, so near-critical starts at 1, and a threshold of 0
    // marks nothing.
    r.is_critical = r.total_float <= 0;
    r.is_near_critical = r.total_float > 0 && r.total_float <= in.near_critical_threshold;
    r.on_longest_path = marked[i];
    out.result.project_finish = std::max(out.result.project_finish, r.early_finish);
    out.result.items.push_back(r);
  }
  if (failed) return {out_of_range, {}};
  return out;
}

// The test compares these texts, so a row field left out here would not be checked.
std::string describe(const CpmRow& r) {
  return r.id + " " + format_date(r.early_start) + ".." + format_date(r.early_finish) + " late " +
         format_date(r.late_start) + ".." + format_date(r.late_finish) + " tf " + std::to_string(r.total_float) +
         " ff " + std::to_string(r.free_float) + (r.is_critical ? " critical" : "") +
         (r.is_near_critical ? " near" : "") + (r.on_longest_path ? " longest" : "");
}

std::string describe(const Outcome& o) {
  if (!o.error.empty()) return "error: " + o.error;
  std::string text = format_date(o.result.project_start) + " .. " + format_date(o.result.project_finish) + "\n";
  for (const CpmRow& r : o.result.items) text += describe(r) + "\n";
  return text;
}

// Only CpmError becomes an outcome. Another exception leaves this function and fails the test.
Outcome engine(const CpmInput& in) {
  try {
    return {"", compute(in)};
  } catch (const CpmError& e) {
    return {e.what(), {}};
  }
}

TEST(CpmDifferential, RandomSmallSchedulesMatchTheReference) {
  std::mt19937_64 rng(0x5eed2025);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(0, 99) < percent; };
  auto day = [](Date base, int n) { return date_from_days(days_from_date(base) + n); };
  int computed = 0;
  for (int round = 0; round < 2000; ++round) {
    NaiveCalendar cal;
    CpmInput in;
    in.anchor = day(*parse_date_strict("2025-01-01"), pick(0, 30));
    // In a barren calendar no weekday is worked, so only the exceptions can supply working days.
    // This brings out the failures for having none at all and for running out of them.
    const bool barren = chance(8);
    for (bool& w : cal.week) w = !barren && chance(70);
    for (int e = pick(0, 6); e > 0; --e) cal.exceptions[day(in.anchor, pick(-10, 70))] = chance(barren ? 85 : 50);
    // Both calendars are built from the same week and exceptions, so a difference comes from the
    // counting and not from the data.
    in.calendar = WorkCalendar(cal.week, cal.exceptions);
    in.near_critical_threshold = pick(0, 14);

    const int n = pick(0, 9);
    for (int i = 0; i < n; ++i) {
      CpmActivity a;
      // The index keeps ids unique, and the quote in some of them tests the escaping in the loop
      // message.
      a.id = chance(3) ? "q\"" + std::to_string(i) : "i" + std::to_string(i);
      a.duration = chance(5) ? -pick(1, 3) : pick(0, 7);
      if (chance(20)) a.planned_start = day(in.anchor, pick(-10, 40));
      if (chance(35)) {
        a.constraint = static_cast<K>(pick(0, 4));
        if (chance(85)) a.constraint_date = day(in.anchor, pick(-10, 40));
      } else if (chance(5)) {
        // A date without a constraint, which both sides must ignore.
        a.constraint_date = day(in.anchor, pick(-10, 40));
      }
      in.activities.push_back(a);
    }
    // Rarely, as the reference walks there day by day: a start past the range.
    if (round % 200 == 7 && n > 0) in.activities[0].planned_start = *parse_date_strict("2250-03-03");
    // A random rank hides the working order from the input order, so the engine cannot gain from
    // activities that already come sorted.
    std::vector<int> rank(n);
    std::iota(rank.begin(), rank.end(), 0);
    std::shuffle(rank.begin(), rank.end(), rng);
    // Without activities no link may be drawn, because pick(0, n - 1) would have an empty range.
    for (int l = n ? pick(0, 2 * n) : 0; l > 0; --l) {
      int x = pick(0, n - 1), y = pick(0, n - 1);
      // Most links are turned to run from lower to higher rank, which rules out loops: with ranks
      // 2, 0, 1 a draw of 0 to 1 becomes 1 to 0. The few kept as drawn may run backwards or link
      // an activity to itself.
      if (!chance(6)) {
        if (x == y) continue;
        if (rank[x] > rank[y]) std::swap(x, y);
      }
      CpmLink link{in.activities[x].id, in.activities[y].id, pick(-5, 8), static_cast<T>(pick(0, 3))};
      // Replaces one end by an id no activity has, so that the unknown-item errors are compared as
      // well.
      if (chance(2)) (chance(50) ? link.pred_id : link.succ_id) = "missing";
      in.links.push_back(link);
    }

    Outcome want = reference(in, cal);
    Outcome got = engine(in);
    if (want.error.empty()) ++computed;
    // ASSERT stops at the first difference, and the round number tells which schedule gave it.
    ASSERT_EQ(describe(got), describe(want)) << "round " << round;
  }
  // Most rounds must exercise the passes, not only the failures.
  EXPECT_GT(computed, 1200);
}

}  // namespace
}  // namespace mosk::schedule::cpm
