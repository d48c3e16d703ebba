#pragma once
// The critical-path engine: a pure function from activities, logic links, a
// working-day calendar and an anchor date (the data date) to early and late
// dates, floats, criticality and the longest path. No store access.
//
// Inside the engine a day is an offset in working days: 0 is the first
// working day on or after the anchor; a finish offset is exclusive. Offsets
// are bounded to -50,000 .. 50,000; lags and durations may be any 64-bit
// value and never overflow silently. The cost is O(N + E) for N activities
// and E links, plus the dates: one walk over the days up to the latest
// offset, or O(log X) per date for X calendar exceptions where fewer dates
// than days are wanted.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "schedule/work_calendar.h"
#include "util/time.h"

namespace mosk::schedule::cpm {

// ALAP is recognised but computed like no constraint.
enum class ConstraintKind { Alap, Snet, Fnlt, Mso, Mfo };
enum class LinkType { FS, SS, FF, SF };

struct CpmActivity {
  std::string id;
  int64_t duration = 0;  // working days; 0 for a milestone; a negative value counts as 0
  std::optional<Date> planned_start;
  std::optional<ConstraintKind> constraint;
  std::optional<Date> constraint_date;
};

struct CpmLink {
  std::string pred_id;
  std::string succ_id;
  int64_t lag = 0;  // working days; negative = a lead
  LinkType type = LinkType::FS;
};

// A link given by the places of its two activities in CpmInput::activities.
struct CpmArc {
  uint32_t pred = 0;
  uint32_t succ = 0;
  int64_t lag = 0;
  LinkType type = LinkType::FS;
};

struct CpmInput {
  std::vector<CpmActivity> activities;  // their order sets every tie-break
  std::vector<CpmLink> links;
  WorkCalendar calendar;
  int64_t near_critical_threshold = 14;
  Date anchor;
};

struct CpmRow {
  std::string id;
  Date early_start;
  Date early_finish;
  Date late_start;
  Date late_finish;
  int64_t total_float = 0;
  int64_t free_float = 0;
  bool is_critical = false;
  bool is_near_critical = false;
  bool on_longest_path = false;
};

struct ScheduleComputation {
  std::vector<CpmRow> items;  // one per activity, in activity order
  Date project_start;         // the anchor, also when it is not a working day
  Date project_finish;
};

class CpmError : public std::runtime_error {
 public:
  enum class Kind {
    UnknownItem,   // a link names an id that is not an activity
    Cycle,         // the links contain a loop
    OutOfRange,    // an offset or date beyond what can be computed
    NoWorkingDay,  // the calendar has no working day on or after the anchor
  };

  static CpmError unknown_item(const std::string& id);
  // The ids left unordered, in activity order.
  static CpmError cycle(std::vector<std::string> ids);
  static CpmError out_of_range();
  static CpmError no_working_day(Date anchor);

  Kind kind() const { return kind_; }
  // UnknownItem: the one id; Cycle: the ids; otherwise empty.
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  CpmError(Kind kind, const std::string& message, std::vector<std::string> ids);
  Kind kind_;
  std::vector<std::string> ids_;
};

// Throws CpmError; failures come in the order UnknownItem (links in input
// order, the predecessor first), Cycle, NoWorkingDay, OutOfRange.
ScheduleComputation compute(const CpmInput& input);
// The same with the links given as arcs, in link order, instead of
// input.links (which is not read), so no id is looked up: no UnknownItem.
// REQUIRES: every place is below the number of activities.
ScheduleComputation compute(const CpmInput& input, const std::vector<CpmArc>& arcs);

}  // namespace mosk::schedule::cpm
