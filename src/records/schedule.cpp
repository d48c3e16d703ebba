#include "records/schedule.h"

#include <algorithm>
#include <tuple>

#include "util/time.h"

namespace mosk::records {

Json stored_json_or_empty(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::ReadError&) {
    return Json::object();
  }
}

namespace {

// Reads up to `max_digits` digits (at least one) into `out`.
bool read_digits(std::string_view text, size_t& pos, size_t max_digits, int64_t& out) {
  size_t start = pos;
  out = 0;
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    out = out * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// A date written year-month-day with numeric fields ("2026-03-02", also
// "2026-3-2"); nothing may follow. nullopt when it does not name a real day.
std::optional<Date> read_due_date(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t y = 0, m = 0, d = 0;
  if (!read_digits(text, pos, 6, y)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != '-' || !read_digits(text, pos, 2, m)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != '-' || !read_digits(text, pos, 2, d)) return std::nullopt;
  if (pos != text.size()) return std::nullopt;
  auto year = static_cast<int32_t>(negative ? -y : y);
  if (m < 1 || m > 12 || d < 1 || d > static_cast<int64_t>(days_in_month(year, static_cast<uint32_t>(m))))
    return std::nullopt;
  return Date{year, static_cast<uint32_t>(m), static_cast<uint32_t>(d)};
}

int due_rank(const DueOrUrgentTask& t) {
  bool high = t.priority && *t.priority == "high";
  switch (t.reason) {
    case DueReason::Overdue:
      return high ? 0 : 1;
    case DueReason::DueSoon:
      return high ? 2 : 3;
    case DueReason::HighPriorityOnly:
      return 4;
  }
  return 4;
}

}  // namespace

void sort_due_or_urgent(std::vector<DueOrUrgentTask>& tasks) {
  const Date last{9999, 12, 31};
  auto key = [&](const DueOrUrgentTask& t) {
    std::optional<Date> due = t.due_date ? read_due_date(*t.due_date) : std::nullopt;
    return std::make_tuple(due_rank(t), due.value_or(last));
  };
  std::stable_sort(tasks.begin(), tasks.end(), [&](const DueOrUrgentTask& a, const DueOrUrgentTask& b) {
    auto ka = key(a);
    auto kb = key(b);
    if (ka != kb) return ka < kb;
    return a.title < b.title;
  });
}

}  // namespace mosk::records
