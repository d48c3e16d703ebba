// The due-or-urgent list of either store: which open tasks, why, and in
// what order; today is the UTC date of the command's clock.
#include <string>
#include <vector>

#include "tasks/items/queries.h"
#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace {

// Runs the due-or-urgent query with a fixed today and checks which tasks come back, with which
// reason and in which order. The fixture makes one list and sets the clock, test bodies insert
// rows through task(), and listed() reduces the command's answer to title and reason pairs. Rows
// go in by plain SQL, so values the query must tolerate can be stored. A last test leaves the
// fixture out and calls the query function on its own in-memory connection.
class DueOrUrgentTest : public ScopedTaskTest {
 protected:
  // The base set-up runs first because new_list() and clock() are inherited from it. Noon UTC
  // makes today 2025-03-10, the date the expectations below count from.
  void SetUp() override {
    ScopedTaskTest::SetUp();
    list_ = new_list();
    clock().set("2025-03-10T12:00:00Z");
  }
  // A task row with the given due date and priority (none for null).
  std::string task(const std::string& title, const Json& due, const Json& priority, const std::string& list = "") {
    // Ids count up from t1 within one test, since the framework builds a fresh fixture object for
    // each. A test can therefore name the first task's id without keeping the return value.
    const std::string id = "t" + std::to_string(++n_);
    // The done column is left out, so these tasks rely on its default to count as open. A null due
    // date or priority becomes an empty optional and is stored as NULL.
    sql("INSERT INTO tasks (id, list_id, title, due_date, priority, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, 'c', 'c')",
        id, list.empty() ? list_ : list, title,
        due.is_null() ? std::optional<std::string>() : std::optional<std::string>(due.get<std::string>()),
        priority.is_null() ? std::optional<std::string>() : std::optional<std::string>(priority.get<std::string>()));
    return id;
  }
  // "title:reason" of each listed task, in order.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& t : ok_in("tasks_due_or_urgent")) {
      out.push_back(t["title"].get<std::string>() + ":" + t["reason"].get<std::string>());
    }
    return out;
  }
  std::string list_;
  int n_ = 0;
};
INSTANTIATE_FOR_BOTH_SCOPES(DueOrUrgentTest);

TEST_P(DueOrUrgentTest, TheWindowRunsFromTodayToTwoDaysAhead) {
  // With no tasks the answer is an empty array, not null.
  EXPECT_EQ(ok_in("tasks_due_or_urgent"), Json::array());
  task("due 03-09", "2025-03-09", nullptr);
  task("due 03-10", "2025-03-10", nullptr);
  task("due 03-12", "2025-03-12", nullptr);
  task("due 03-13", "2025-03-13", nullptr);
  // One day past the horizon of 03-12, so the date alone would leave it out, as it does for the
  // row above; the high priority brings it in.
  task("due 03-13 high", "2025-03-13", "high");
  task("medium, no date", nullptr, "medium");
  task("high, no date", nullptr, "high");
  // As text "soon" sorts after "2025-03-12", so the date does not select it. The same text
  // explains its place in the expected order: after 2025-03-13 and before the task with no date.
  task("high, bad date", "soon", "high");
  task("low, bad date", "soon", "low");
  EXPECT_EQ(listed(), (std::vector<std::string>{"due 03-09:overdue", "due 03-10:due_soon", "due 03-12:due_soon",
                                                "due 03-13 high:high_priority_only", "high, bad date:high_priority_only",
                                                "high, no date:high_priority_only"}));
  // The record carries the stored values and always both optional members.
  Json first = ok_in("tasks_due_or_urgent")[0];
  EXPECT_EQ(first, (Json{{"id", "t1"}, {"list_id", list_}, {"title", "due 03-09"}, {"due_date", "2025-03-09"},
                         {"priority", nullptr}, {"reason", "overdue"}}));
}

// High priority goes first within a reason, ahead of the date: "overdue high" of 03-08 precedes
// "overdue old" of 01-01. Equal dates fall back to bytes, where a prefix sorts before the longer
// title and "Z" (0x5A) before "a" (0x61).
TEST_P(DueOrUrgentTest, RankThenDateThenTitleBytes) {
  task("overdue old", "2025-01-01", nullptr);
  task("overdue high", "2025-03-08", "high");
  task("soon high", "2025-03-10", "high");
  task("soon", "2025-03-11", "low");
  task("apple", "2025-03-09", nullptr);
  task("Zebra", "2025-03-09", nullptr);
  task("Zebr", "2025-03-09", nullptr);
  EXPECT_EQ(listed(), (std::vector<std::string>{"overdue high:overdue", "overdue old:overdue", "Zebr:overdue",
                                                "Zebra:overdue", "apple:overdue", "soon high:due_soon",
                                                "soon:due_soon"}));
}

TEST_P(DueOrUrgentTest, OnlyOpenLiveTasksOfLiveListsAreListed) {
  const std::string gone_list = new_list("Gone");
  const std::string parent = task("done parent", "2025-03-01", "high");
  sql("UPDATE tasks SET done = 1 WHERE id = ?1", parent);
  // The subtask stays listed although its parent is done; a task's own done flag decides.
  const std::string sub = task("open subtask", "2025-03-01", nullptr);
  sql("UPDATE tasks SET parent_task_id = ?1 WHERE id = ?2", parent, sub);
  const std::string deleted = task("deleted", "2025-03-01", "high");
  sql("UPDATE tasks SET deleted_at = 'd' WHERE id = ?1", deleted);
  // Inserted while the list is still live; the list is deleted afterwards through the command.
  task("in deleted list", "2025-03-01", "high", gone_list);
  ok_in("task_lists_delete", {{"id", gone_list}});
  // Without a due date only the priority could select this row, and the match is case-sensitive.
  task("High is not high", nullptr, "High");
  EXPECT_EQ(listed(), std::vector<std::string>{"open subtask:overdue"});
}

TEST_P(DueOrUrgentTest, TodayIsTheUtcDate) {
  // 23:30 UTC on the 9th is already the 10th east of Greenwich.
  clock().set("2025-03-10T00:30:00+01:00");
  task("due 03-09", "2025-03-09", nullptr);
  task("due 03-11", "2025-03-11", nullptr);
  task("due 03-12", "2025-03-12", nullptr);
  EXPECT_EQ(listed(), (std::vector<std::string>{"due 03-09:due_soon", "due 03-11:due_soon"}));
  clock().set("2025-03-10T00:00:00Z");
  EXPECT_EQ(listed(), (std::vector<std::string>{"due 03-09:overdue", "due 03-11:due_soon", "due 03-12:due_soon"}));
}

TEST_P(DueOrUrgentTest, StoredDatesAreReadLeniently) {
  // A date stored before the setter checked the form: selected only through
  // its priority (the text compares after the horizon), then read as a date.
  task("legacy", "2025-3-5", "high");
  task("legacy low", "2025-3-5", "low");
  EXPECT_EQ(listed(), std::vector<std::string>{"legacy:overdue"});
}

TEST(DueOrUrgentQuery, RunsOnAConnectionWithTheCallersDate) {
  auto conn = db::Connection::open(":memory:");
  // These few columns are enough for the query to run.
  conn.exec(
      "CREATE TABLE task_lists (id TEXT PRIMARY KEY, deleted_at TEXT);"
      "CREATE TABLE tasks (id TEXT, list_id TEXT, title TEXT, done INTEGER, due_date TEXT, priority TEXT,"
      " deleted_at TEXT);"
      "INSERT INTO task_lists VALUES ('l', NULL);"
      "INSERT INTO tasks VALUES ('a', 'l', 'A', 0, '2030-01-02', NULL, NULL);");
  // Two days after 12-30 is 2030-01-01, one short of the due date. From 12-31 the horizon is
  // 2030-01-02 and the task enters, so the day count must carry over the year's end.
  EXPECT_TRUE(tasks::items::list_due_or_urgent(conn, Date{2029, 12, 30}).empty());
  const auto listed = tasks::items::list_due_or_urgent(conn, Date{2029, 12, 31});
  // Must be an ASSERT: indexing an empty vector on the next line would be undefined.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].reason, records::DueReason::DueSoon);
  EXPECT_EQ(tasks::items::list_due_or_urgent(conn, Date{2030, 1, 3})[0].reason, records::DueReason::Overdue);
}

}  // namespace
}  // namespace mosk::testing
