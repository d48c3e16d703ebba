#include "records/tasks.h"

#include <algorithm>
#include <tuple>

namespace mosk::records {

namespace {

bool digits(std::string_view s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

std::optional<Date> parse_ymd(std::string_view text) {
  size_t first = text.find('-', text.empty() || text[0] == '-' || text[0] == '+' ? 1 : 0);
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view year = text.substr(0, first);
  std::string_view month = text.substr(first + 1, second - first - 1);
  std::string_view day = text.substr(second + 1);
  bool negative = false;
  if (!year.empty() && (year[0] == '-' || year[0] == '+')) {
    negative = year[0] == '-';
    year.remove_prefix(1);
    if (!digits(year, 1, 9)) return std::nullopt;
  } else if (!digits(year, 1, 4)) {
    return std::nullopt;
  }
  if (!digits(month, 1, 2) || !digits(day, 1, 2)) return std::nullopt;
  int32_t y = std::stoi(std::string(year));
  uint32_t m = static_cast<uint32_t>(std::stoi(std::string(month)));
  uint32_t d = static_cast<uint32_t>(std::stoi(std::string(day)));
  if (negative) y = -y;
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return Date{y, m, d};
}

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
