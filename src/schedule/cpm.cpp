/*
 * Computes early and late dates by the critical path method. Links become arcs, arcs are grouped
 * per activity, and a topological order lets one forward pass set the early offsets and one
 * backward pass the late ones. The longest path and the floats are then read off these offsets,
 * and only the last step turns offsets into dates. Sums are formed in 128 bits and checked before
 * they are stored, so a huge lag ends in OutOfRange and not in a wrapped value.
 */
#include "schedule/cpm.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "util/debug_text.h"

namespace mosk::schedule::cpm {
namespace {

// Lags and durations are arbitrary 64-bit values, so sums of an offset, a lag
// and a duration are formed in 128 bits, where they are exact; only offsets
// inside the limit are ever stored.
using Wide = __int128;
using Index = uint32_t;

constexpr int64_t kLimit = 50'000;
// The offset of a date after the last working day the calendar can reach.
constexpr Wide kUnreachable = Wide{1} << 100;

struct Graph {
  // Link numbers grouped by predecessor (out) and by successor (in), each
  // group in link order: activity n's links are [start[n], start[n + 1]).
  std::vector<Index> out_start, out_links, in_start, in_links;
};

// The links as arcs, in input order; throws UnknownItem.
std::vector<CpmArc> arcs_of(const CpmInput& input) {
  const size_t n = input.activities.size();
  std::unordered_map<std::string_view, Index> number;
  number.reserve(n);
  // The keys are views into the input's ids, which outlive the map. If an id occurs twice, links
  // go to its last activity.
  for (size_t i = 0; i < n; ++i) number[input.activities[i].id] = static_cast<Index>(i);
  std::vector<CpmArc> arcs;
  arcs.reserve(input.links.size());
  for (const CpmLink& link : input.links) {
    auto p = number.find(link.pred_id);
    if (p == number.end()) throw CpmError::unknown_item(link.pred_id);
    auto s = number.find(link.succ_id);
    if (s == number.end()) throw CpmError::unknown_item(link.succ_id);
    arcs.push_back(CpmArc{p->second, s->second, link.lag, link.type});
  }
  return arcs;
}

// A counting sort, run once per direction. For three activities and the arcs 0-1, 0-2, 1-2,
// out_start becomes 0, 2, 3, 3 and in_start 0, 0, 1, 3. A place of n or more would write past the
// arrays, hence the precondition on arcs.
Graph index_links(size_t n, const std::vector<CpmArc>& arcs) {
  Graph g;
  const size_t m = arcs.size();
  auto group = [&](Index CpmArc::*key, std::vector<Index>& start, std::vector<Index>& links) {
    start.assign(n + 1, 0);
    // Counted one slot higher, so that the running sum below leaves in start[i] the number of
    // links in the groups before i.
    for (const CpmArc& a : arcs) ++start[a.*key + 1];
    for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    links.resize(m);
    // A separate write cursor per group, as start itself must survive. Links are placed by rising
    // number, which keeps link order within a group.
    std::vector<Index> fill(start.begin(), start.end() - 1);
    for (size_t l = 0; l < m; ++l) links[fill[arcs[l].*key]++] = static_cast<Index>(l);
  };
  group(&CpmArc::pred, g.out_start, g.out_links);
  group(&CpmArc::succ, g.in_start, g.in_links);
  return g;
}

// First in, first out; throws Cycle with every activity left unordered.
std::vector<Index> topological_order(const CpmInput& input, const std::vector<CpmArc>& arcs, const Graph& g) {
  const size_t n = input.activities.size();
  std::vector<Index> in_degree(n);
  for (size_t i = 0; i < n; ++i) in_degree[i] = g.in_start[i + 1] - g.in_start[i];
  std::vector<Index> order;
  order.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (in_degree[i] == 0) order.push_back(static_cast<Index>(i));
  // `order` doubles as the queue: everything behind `head` is still queued.
  for (size_t head = 0; head < order.size(); ++head) {
    Index a = order[head];
    for (Index k = g.out_start[a]; k < g.out_start[a + 1]; ++k) {
      Index s = arcs[g.out_links[k]].succ;
      // Parallel links between the same two activities were counted separately and are taken off
      // separately, so s is queued once, after its last incoming link.
      if (--in_degree[s] == 0) order.push_back(s);
    }
  }
  // What is left is the loop and everything behind it: with A-B, B-A and B-C, all three are named
  // although C is not in the loop.
  if (order.size() < n) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < n; ++i)
      if (in_degree[i] > 0) ids.push_back(input.activities[i].id);
    throw CpmError::cycle(std::move(ids));
  }
  return order;
}

// The gate for the es_, ef_, ls_ and lf_ values; both ends of the range are allowed.
int64_t stored(Wide offset) {
  if (offset < -kLimit || offset > kLimit) throw CpmError::out_of_range();
  return static_cast<int64_t>(offset);
}

bool has_dated(const CpmActivity& a, ConstraintKind kind) {
  return a.constraint == kind && a.constraint_date.has_value();
}

// Holds one computation. It keeps references to the input and the arcs, so both must outlive it.
// The steps in run depend on their order: the project finish needs all early finishes, the
// backward pass needs that finish, and the rows need both passes.
class Engine {
 public:
  Engine(const CpmInput& input, const std::vector<CpmArc>& arcs, Date first_day)
      : in_(input), arcs_(arcs), first_day_(first_day), n_(input.activities.size()) {}

  ScheduleComputation run(const Graph& g, const std::vector<Index>& order) {
    es_.assign(n_, 0);
    ef_.assign(n_, 0);
    ls_.assign(n_, 0);
    lf_.assign(n_, 0);
    constraint_offset_.assign(n_, 0);
    for (size_t i = 0; i < n_; ++i) {
      const CpmActivity& a = in_.activities[i];
      // Converted once, because both passes use the offset. ALAP is left out, as neither pass
      // looks at its date.
      if (a.constraint && a.constraint != ConstraintKind::Alap && a.constraint_date)
        constraint_offset_[i] = offset_of(*a.constraint_date);
    }
    forward(g, order);
    int64_t finish = 0;
    for (int64_t ef : ef_) finish = std::max(finish, ef);
    backward(g, order, finish);
    std::vector<char> marked = longest_path(g, finish);
    return rows(g, finish, marked);
  }

 private:
  Wide duration(size_t i) const { return std::max<int64_t>(in_.activities[i].duration, 0); }
  Wide lag(Index link) const { return arcs_[link].lag; }
  LinkType type(Index link) const { return arcs_[link].type; }

  // The working-day offset of a date; dates on or before the anchor are 0.
  Wide offset_of(Date d) const {
    try {
      return static_cast<Wide>(in_.calendar.working_days_between(first_day_, d));
    } catch (const DateOverflow&) {
      // Far above the limit, so a start forced to this date fails in stored(), while a
      // finish-no-later-than bound of this size simply never wins the minimum.
      return kUnreachable;
    }
  }

  // The dates of offsets 0 .. last, from one walk over the calendar, when
  // the walk (a few steps per day) costs less than `conversions` separate
  // conversions (a search of the exceptions and a weekday count each).
  void tabulate_dates(int64_t last, size_t conversions) {
    // With 10 activities, rows() announces 40 conversions, so the table is built while the last
    // offset is below 640.
    if (last >= 0 && static_cast<uint64_t>(last) < 16 * static_cast<uint64_t>(conversions))
      dates_ = in_.calendar.first_working_days(first_day_, static_cast<size_t>(last) + 1);
  }

  Date date_at(int64_t offset) const {
    // A late offset can be negative, and is then shown as the first working day. The floats use
    // the unclamped offsets.
    const uint64_t k = static_cast<uint64_t>(std::max<int64_t>(offset, 0));
    if (k < dates_.size()) return dates_[k];
    try {
      return in_.calendar.add_working_days(first_day_, k);
    } catch (const DateOverflow&) {
      throw CpmError::out_of_range();
    }
  }

  // Every predecessor comes earlier in the order, so its es_ and ef_ are final here. FS with a
  // predecessor finish of 5 and a lag of 2 asks for a start of 7. FF and SF bound the finish, so
  // the duration is subtracted to get a start.
  void forward(const Graph& g, const std::vector<Index>& order) {
    for (Index n : order) {
      const CpmActivity& a = in_.activities[n];
      const Wide d = duration(n);
      Wide es = 0;
      // A dated MSO or MFO fixes the activity: its links and its planned start are not looked at.
      if (has_dated(a, ConstraintKind::Mso)) {
        es = constraint_offset_[n];
      } else if (has_dated(a, ConstraintKind::Mfo)) {
        // The constraint names the last day worked, and finishes are exclusive, hence the + 1: day
        // 9 and duration 3 give start 7 and finish 10. With day 1 and duration 5 the start is held
        // at 0; the late start becomes -3, which shows as negative float.
        es = std::max<Wide>(0, constraint_offset_[n] + 1 - d);
      } else {
        // The maximum starts from 0, so a lead cannot pull a start before the first working day.
        for (Index k = g.in_start[n]; k < g.in_start[n + 1]; ++k) {
          Index l = g.in_links[k], p = arcs_[l].pred;
          Wide need = 0;
          switch (type(l)) {
            case LinkType::FS: need = ef_[p] + lag(l); break;
            case LinkType::SS: need = es_[p] + lag(l); break;
            case LinkType::FF: need = ef_[p] + lag(l) - d; break;
            case LinkType::SF: need = es_[p] + lag(l) - d; break;
          }
          es = std::max(es, need);
        }
        if (a.planned_start) es = std::max(es, offset_of(*a.planned_start));
        if (has_dated(a, ConstraintKind::Snet)) es = std::max(es, constraint_offset_[n]);
      }
      es_[n] = stored(es);
      ef_[n] = stored(es + d);
    }
  }

  // The mirror of forward: walking the order backwards means the successors' ls_ and lf_ are
  // final. SS and SF bound the start, so the duration is added to get a finish.
  void backward(const Graph& g, const std::vector<Index>& order, int64_t finish) {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const Index n = *it;
      const CpmActivity& a = in_.activities[n];
      const Wide d = duration(n);
      Wide lf = finish;
      if (has_dated(a, ConstraintKind::Mfo)) {
        // Set from the constraint alone, so successors cannot tighten it, and neither can the
        // project finish.
        lf = constraint_offset_[n] + 1;
      } else if (has_dated(a, ConstraintKind::Mso)) {
        lf = constraint_offset_[n] + d;
      } else {
        for (Index k = g.out_start[n]; k < g.out_start[n + 1]; ++k) {
          Index l = g.out_links[k], s = arcs_[l].succ;
          Wide need = 0;
          switch (type(l)) {
            case LinkType::FS: need = ls_[s] - lag(l); break;
            case LinkType::SS: need = ls_[s] - lag(l) + d; break;
            case LinkType::FF: need = lf_[s] - lag(l); break;
            case LinkType::SF: need = lf_[s] - lag(l) + d; break;
          }
          lf = std::min(lf, need);
        }
        if (has_dated(a, ConstraintKind::Fnlt)) lf = std::min(lf, constraint_offset_[n] + 1);
      }
      lf_[n] = stored(lf);
      ls_[n] = stored(lf - d);
    }
  }

  // Marks every activity from which a chain of tight links leads to one that
  // finishes the project.
  std::vector<char> longest_path(const Graph& g, int64_t finish) const {
    std::vector<char> marked(n_, 0);
    std::vector<Index> stack;
    for (size_t i = 0; i < n_; ++i)
      if (g.out_start[i] == g.out_start[i + 1] && ef_[i] == finish) stack.push_back(static_cast<Index>(i));
    // Used when each activity that ends at the project finish still has an outgoing link, such as
    // an SS link to a shorter successor.
    if (stack.empty())
      for (size_t i = 0; i < n_; ++i)
        if (ef_[i] == finish) stack.push_back(static_cast<Index>(i));
    for (Index i : stack) marked[i] = 1;
    while (!stack.empty()) {
      Index n = stack.back();
      stack.pop_back();
      for (Index k = g.in_start[n]; k < g.in_start[n + 1]; ++k) {
        Index l = g.in_links[k], p = arcs_[l].pred;
        // Marked when pushed, so an activity enters the stack at most once.
        if (marked[p]) continue;
        // Tight means the link holds with nothing to spare: finish 5 plus lag 2 against start 7. A
        // successor held later by its own planned start leaves the link slack, and the chain ends
        // there.
        bool tight = false;
        switch (type(l)) {
          case LinkType::FS: tight = ef_[p] + lag(l) == es_[n]; break;
          case LinkType::SS: tight = es_[p] + lag(l) == es_[n]; break;
          case LinkType::FF: tight = ef_[p] + lag(l) == ef_[n]; break;
          case LinkType::SF: tight = es_[p] + lag(l) == ef_[n]; break;
        }
        if (tight) {
          marked[p] = 1;
          stack.push_back(p);
        }
      }
    }
    return marked;
  }

  // The smallest gap over the outgoing links: an early finish of 5, lag 2 and a successor starting
  // at 9 leave 2. Without successors, the distance to the project finish.
  int64_t free_float(const Graph& g, Index n, int64_t finish) const {
    if (g.out_start[n] == g.out_start[n + 1]) return finish - ef_[n];
    Wide least = 0;
    for (Index k = g.out_start[n]; k < g.out_start[n + 1]; ++k) {
      Index l = g.out_links[k], s = arcs_[l].succ;
      Wide slack = 0;
      switch (type(l)) {
        case LinkType::FS: slack = es_[s] - ef_[n] - lag(l); break;
        case LinkType::SS: slack = es_[s] - es_[n] - lag(l); break;
        case LinkType::FF: slack = ef_[s] - ef_[n] - lag(l); break;
        case LinkType::SF: slack = ef_[s] - es_[n] - lag(l); break;
      }
      least = k == g.out_start[n] ? slack : std::min(least, slack);
    }
    // A successor fixed by MSO or MFO may start earlier than the link asks, which makes the gap
    // negative.
    least = std::max<Wide>(least, 0);
    // Only a lead near the 64-bit limit makes the slack this large.
    if (least > INT64_MAX) throw CpmError::out_of_range();
    return static_cast<int64_t>(least);
  }

  ScheduleComputation rows(const Graph& g, int64_t finish, const std::vector<char>& marked) {
    int64_t last = 0;
    for (size_t i = 0; i < n_; ++i) last = std::max({last, es_[i], ef_[i], ls_[i], lf_[i]});
    tabulate_dates(last, 4 * n_);
    ScheduleComputation out;
    out.project_start = in_.anchor;
    // With no activities this stays the finish.
    out.project_finish = first_day_;
    out.items.reserve(n_);
    for (size_t i = 0; i < n_; ++i) {
      const bool has_work = duration(i) > 0;
      CpmRow row;
      row.id = in_.activities[i].id;
      row.early_start = date_at(es_[i]);
      // Back from an exclusive finish to the last day worked: start 0 and duration 5 give finish
      // 5, shown as the day of offset 4. A milestone has no such day and shows its start.
      row.early_finish = has_work ? date_at(ef_[i] - 1) : row.early_start;
      row.late_start = date_at(ls_[i]);
      row.late_finish = date_at(has_work ? lf_[i] - 1 : lf_[i]);
      row.total_float = ls_[i] - es_[i];
      row.free_float = free_float(g, static_cast<Index>(i), finish);
      row.is_critical = row.total_float <= 0;
      row.is_near_critical = row.total_float > 0 && row.total_float <= in_.near_critical_threshold;
      row.on_longest_path = marked[i] != 0;
      out.project_finish = std::max(out.project_finish, row.early_finish);
      out.items.push_back(std::move(row));
    }
    return out;
  }

  const CpmInput& in_;
  const std::vector<CpmArc>& arcs_;
  const Date first_day_;  // offset 0
  const size_t n_;
  std::vector<int64_t> es_, ef_, ls_, lf_;
  // Wide, since an entry may be kUnreachable.
  std::vector<Wide> constraint_offset_;
  std::vector<Date> dates_;  // dates_[k]: the date of offset k
};

}  // namespace

CpmError::CpmError(Kind kind, const std::string& message, std::vector<std::string> ids)
    : std::runtime_error(message), kind_(kind), ids_(std::move(ids)) {}

CpmError CpmError::unknown_item(const std::string& id) {
  return CpmError(Kind::UnknownItem, "dependency references unknown item: " + id, {id});
}

CpmError CpmError::cycle(std::vector<std::string> ids) {
  std::string message = "cyclic dependency detected involving items: [";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) message += ", ";
    message += debug_quote(ids[i]);
  }
  message += "]";
  // The ids are moved only after the message has been built from them.
  return CpmError(Kind::Cycle, message, std::move(ids));
}

CpmError CpmError::out_of_range() {
  return CpmError(Kind::OutOfRange, "computed date is outside the working-day range Mosk can compute", {});
}

CpmError CpmError::no_working_day(Date anchor) {
  return CpmError(Kind::NoWorkingDay,
                  "the working-day calendar has no working day on or after " + format_date(anchor), {});
}

// Resolving ids comes first, so an unknown id is reported even when the links also contain a loop.
ScheduleComputation compute(const CpmInput& input) { return compute(input, arcs_of(input)); }

ScheduleComputation compute(const CpmInput& input, const std::vector<CpmArc>& arcs) {
  Graph g = index_links(input.activities.size(), arcs);
  // Ordered before the calendar is touched, so a loop is reported ahead of a missing working day.
  std::vector<Index> order = topological_order(input, arcs, g);
  Date first_day;
  try {
    first_day = input.calendar.snap_forward(input.anchor);
  } catch (const DateOverflow&) {
    throw CpmError::no_working_day(input.anchor);
  }
  return Engine(input, arcs, first_day).run(g, order);
}

}  // namespace mosk::schedule::cpm
