#include "records/tasks.h"

#include <algorithm>
#include <tuple>

namespace mosk::records {

namespace {

int urgency_rank(const DueOrUrgentTask& t) {
  bool high = t.priority && *t.priority == "high";
  switch (t.reason) {
    case DueReason::Overdue: return high ? 0 : 1;
    case DueReason::DueSoon: return high ? 2 : 3;
    case DueReason::HighPriorityOnly: return 4;
  }
  return 4;
}

Date due_key(const DueOrUrgentTask& t) {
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
  std::stable_sort(tasks.begin(), tasks.end(), [](const DueOrUrgentTask& a, const DueOrUrgentTask& b) {
    return std::make_tuple(urgency_rank(a), due_key(a), std::string_view(a.title)) <
           std::make_tuple(urgency_rank(b), due_key(b), std::string_view(b.title));
  });
}

void sort_cells_by_precedence(std::vector<CellCandidate>& cells, const std::set<std::string>& preferred) {
  std::stable_sort(cells.begin(), cells.end(), [&](const CellCandidate& a, const CellCandidate& b) {
    bool pa = preferred.count(a.subject_id) > 0;
    bool pb = preferred.count(b.subject_id) > 0;
    if (pa != pb) return pa;
    int ra = status_rank(a.status);
    int rb = status_rank(b.status);
    if (ra != rb) return ra > rb;
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.id < b.id;
  });
}

}  // namespace mosk::records
