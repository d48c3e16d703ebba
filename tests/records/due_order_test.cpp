// The order of the due-or-urgent task list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/tasks.h"

namespace mosk::records {
namespace records_due_order_test {

// The arguments take priority before due date, while the record is filled with the due date first;
// both are optional strings, so swapping them would still compile.
DueOrUrgentTask task(std::string id, DueReason reason, std::optional<std::string> priority,
                     std::optional<std::string> due, std::string title = "T") {
  return {std::move(id), "l", std::move(title), std::move(due), std::move(priority), reason};
}

// Takes the tasks by value because the sort works in place, which leaves the table of cases as
// written.
std::vector<std::string> ids_in_order(std::vector<DueOrUrgentTask> tasks) {
  sort_due_or_urgent(tasks);
  std::vector<std::string> ids;
  for (const auto& t : tasks) ids.push_back(t.id);
  return ids;
}

TEST(DueOrUrgentOrder, RankThenDueDateThenTitle) {
  using R = DueReason;
  // Each case gives its tasks out of the expected order where order matters, and names them by id.
  struct Case {
    const char* what;
    std::vector<DueOrUrgentTask> tasks;
    std::vector<std::string> expected;
  } cases[] = {
      {"rank: overdue high, overdue, soon high, soon, high only",
       {task("hp", R::HighPriorityOnly, "high", "2020-01-01"), task("s", R::DueSoon, "low", "2020-01-01"),
        task("sh", R::DueSoon, "high", "2030-01-01"), task("o", R::Overdue, std::nullopt, "2020-01-01"),
        task("oh", R::Overdue, "high", "2030-01-01")},
       {"oh", "o", "sh", "s", "hp"}},
      {"only the exact lower-case word counts as high",
       {task("cap", R::Overdue, "High", "2026-03-01"), task("low", R::Overdue, "high", "2026-03-01"),
        task("pad", R::Overdue, "high ", "2026-03-01")},
       {"low", "cap", "pad"}},
      {"without a due date, or one that does not read, last in its rank",
       {task("none", R::DueSoon, std::nullopt, std::nullopt), task("bad", R::DueSoon, std::nullopt, "soon"),
        task("feb30", R::DueSoon, std::nullopt, "2026-02-30"), task("late", R::DueSoon, std::nullopt, "9999-12-30"),
        task("next", R::Overdue, std::nullopt, std::nullopt)},
       {"next", "late", "none", "bad", "feb30"}},
      {"dates compare as dates, not as text",
       {task("oct", R::DueSoon, std::nullopt, "2026-10-01"), task("mar", R::DueSoon, std::nullopt, "2026-3-9")},
       {"mar", "oct"}},
      {"same date: title by bytes, then the order given",
       {task("b", R::Overdue, std::nullopt, "2026-03-01", "b"), task("Z", R::Overdue, std::nullopt, "2026-03-01", "Z"),
        task("ae", R::Overdue, std::nullopt, "2026-03-01", "\xC3\xA6"),
        task("b2", R::Overdue, std::nullopt, "2026-03-01", "b")},
       {"Z", "b", "b2", "ae"}},
  };
  // Rank comes before date: "hp", due in 2020, still follows "oh", due in 2030. "2026-3-9"
  // precedes "2026-10-01" as a date, though as text it would follow. Tasks without a readable date
  // tie and keep their given order, as do "cap" and "pad", which do not count as high. Titles
  // compare by byte: "Z" is 0x5A, "b" 0x62, and the last title starts with 0xC3.
  for (const auto& c : cases) EXPECT_EQ(ids_in_order(c.tasks), c.expected) << c.what;
}

}  // namespace
}  // namespace mosk::records
