/*
 * Orders tasks by urgency and presentation cells by which should be kept. Both sorts turn text
 * such as priority and status into small ranks, then break ties with further fields so the result
 * is predictable.
 */
#include "records/tasks.h"

#include <algorithm>
#include <tuple>

namespace mosk::records {

namespace {

int urgency_rank(const DueOrUrgentTask& t) {
  // Matches the exact lower-case text; for HighPriorityOnly it makes no difference to the rank.
  bool high = t.priority && *t.priority == "high";
  switch (t.reason) {
    case DueReason::Overdue: return high ? 0 : 1;
    case DueReason::DueSoon: return high ? 2 : 3;
    case DueReason::HighPriorityOnly: return 4;
  }
  return 4;
}

Date due_key(const DueOrUrgentTask& t) {
  // Stands in for a missing or unreadable date, so such tasks tie with one really due that day.
  static constexpr Date kLast{9999, 12, 31};
  if (!t.due_date) return kLast;
  return parse_ymd(*t.due_date).value_or(kLast);
}

int status_rank(std::string_view status) {
  if (status == "approved") return 3;
  if (status == "sent") return 2;
  if (status == "draft") return 1;
  return 0;
}

}  // namespace


void sort_due_or_urgent(std::vector<DueOrUrgentTask>& tasks) {
  // Each task's rank and due date worked out once, not at every comparison.
  struct Key {
    int rank;
    Date due;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) keys.push_back({urgency_rank(tasks[i]), due_key(tasks[i]), i});
  // The original index comes last in the key, which makes std::sort behave as a stable sort.
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    return std::make_tuple(a.rank, a.due, std::string_view(tasks[a.index].title), a.index) <
           std::make_tuple(b.rank, b.due, std::string_view(tasks[b.index].title), b.index);
  });
  std::vector<DueOrUrgentTask> sorted;
  sorted.reserve(tasks.size());
  // Moving waits until sorting is done, because the comparisons read titles from tasks.
  for (const Key& k : keys) sorted.push_back(std::move(tasks[k.index]));
  tasks = std::move(sorted);
}

void sort_cells_by_precedence(std::vector<CellCandidate>& cells, const std::set<std::string>& preferred) {
  std::stable_sort(cells.begin(), cells.end(), [&](const CellCandidate& a, const CellCandidate& b) {
    bool pa = preferred.count(a.subject_id) > 0;
    bool pb = preferred.count(b.subject_id) > 0;
    if (pa != pb) return pa;
    int ra = status_rank(a.status);
    int rb = status_rank(b.status);
    if (ra != rb) return ra > rb;
    // Compared as text, so the latest wins only if the timestamps share one sortable format.
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.id < b.id;
  });
}

}  // namespace mosk::records
