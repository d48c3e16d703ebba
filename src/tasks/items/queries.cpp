/*
 * Finds open tasks that are due soon or of high priority. SQL selects the candidates by comparing
 * date text, then reason_for classifies each one by day number, and the shared sort runs once the
 * reasons are set.
 */
#include "tasks/items/queries.h"

#include "records/tasks.h"
#include "tasks/checks.h"

namespace mosk::tasks::items {

namespace {

constexpr const char* kSelectDueOrUrgent =
    "SELECT t.id, t.list_id, t.title, t.due_date, t.priority FROM tasks t"
    " JOIN task_lists l ON l.id = t.list_id AND l.deleted_at IS NULL"
    " WHERE t.deleted_at IS NULL AND t.done = 0"
    " AND ((t.due_date IS NOT NULL AND t.due_date <= ?1) OR t.priority = 'high')";

records::DueReason reason_for(const std::optional<std::string>& due_date, int64_t today, int64_t horizon) {
  // Stored dates are read leniently: a date that does not read lists the
  // task only for its priority.
  const auto due = due_date ? parse_ymd(*due_date) : std::nullopt;
  if (!due) return records::DueReason::HighPriorityOnly;
  const int64_t day = days_from_date(*due);
  if (day < today) return records::DueReason::Overdue;
  if (day <= horizon) return records::DueReason::DueSoon;
  // Reached by a high-priority task due after the horizon; the query let it in through its
  // priority.
  return records::DueReason::HighPriorityOnly;
}

}  // namespace

std::vector<records::DueOrUrgentTask> list_due_or_urgent(db::Connection& conn, Date today) {
  // With today as 10 June, last is 12 June and is bound as that date's text. A task due on 9 June
  // is Overdue, one due on 10 or 12 June is DueSoon, and one due on 13 June appears just when its
  // priority is high.
  const int64_t first = days_from_date(today), last = first + kDueSoonDays;
  auto tasks = db::query_rows(
      conn, kSelectDueOrUrgent,
      [&](const db::Statement& st) {
        records::DueOrUrgentTask t{st.get_text(0), st.get_text(1), st.get_text(2), st.get_opt_text(3),
                                   st.get_opt_text(4)};
        t.reason = reason_for(t.due_date, first, last);
        return t;
      },
      format_date(date_from_days(last)));
  records::sort_due_or_urgent(tasks);
  return tasks;
}

}  // namespace mosk::tasks::items
