// Tasks and subtasks: creating, renaming, moving, grouping, reordering and
// deleting, run against both stores.
#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"
#include "support/answers.h"

namespace mosk::testing {
namespace tasks_tasks_test {

// Rows carry this time until a test moves the clock. Tests then set kT1 just before the call under
// test, so a stamp still at kT0 shows that the call left the row alone.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

// Builds the log row expected for the tasks table with source "manual". Old and new values are
// JSON text, so a string keeps its quotes: list id abc is logged as "abc" with the quotes
// included. An omitted argument stays nullopt, which differs from the four-letter text null logged
// for a cleared group.
LogRow row(const char* ts, const std::string& id, const char* op, std::optional<std::string> field = std::nullopt,
           std::optional<std::string> old_value = std::nullopt, std::optional<std::string> new_value = std::nullopt) {
  return LogRow{ts, "tasks", id, op, std::move(field), std::move(old_value), std::move(new_value), "manual"};
}

class TasksTest : public ScopedTaskTest {
 protected:
  // Reads the stored row directly, so the result does not depend on what tasks_list chooses to
  // show.
  double position_of(const std::string& id) {
    return on(scope(), [&](db::Connection& c) { return c.query_double("SELECT position FROM tasks WHERE id = ?1", id); });
  }
  // The column name is spliced into the SQL because a placeholder can bind values but not
  // identifiers; pass plain column names. SQL NULL comes back as the text "NULL". Soft-deleted
  // rows are found too, as nothing filters on deleted_at.
  std::string column_of(const std::string& id, const std::string& column) {
    return on(scope(), [&](db::Connection& c) {
      return c.query_opt_text("SELECT " + column + " FROM tasks WHERE id = ?1", id).value_or("NULL");
    });
  }
  // The ids of a list's live tasks in the order tasks_list gives them.
  std::vector<std::string> listed(const std::string& list_id) {
    // Keeps the order of the answer and does not sort, so callers can compare order as well as
    // membership. Subtasks are in the result beside top-level tasks.
    std::vector<std::string> ids;
    for (const auto& t : ok_in("tasks_list", {{"listId", list_id}})) ids.push_back(t["id"]);
    return ids;
  }
};
INSTANTIATE_FOR_BOTH_SCOPES(TasksTest);

TEST_P(TasksTest, ANewTaskIsTheRecordOfItsRowAndLogsOneInsert) {
  const std::string list = new_list();
  // Taken after the list is created, so that the list's own log row stays out of the comparison
  // below.
  const int64_t before = last_log();
  // U+3000 is the ideographic space: the expected title shows that trimming covers more than ASCII
  // blanks.
  Json task = new_task(list, "  Call the plumber \u3000");
  const std::string id = task["id"];
  // Comparing the whole object makes an extra or missing key fail as well as a wrong value. Note
  // that values and attachments are JSON held as text, not nested objects.
  EXPECT_EQ(task, (Json{{"id", id},
                        {"list_id", list},
                        {"parent_task_id", nullptr},
                        {"group_id", nullptr},
                        {"title", "Call the plumber"},
                        {"done", false},
                        {"notes", nullptr},
                        {"position", 1.0},
                        {"values", "{}"},
                        {"schedule_item_id", nullptr},
                        {"attachments", "[]"},
                        {"due_date", nullptr},
                        {"priority", nullptr},
                        {"assignee_name", nullptr},
                        {"created_at", kT0},
                        {"updated_at", kT0}}));
  EXPECT_EQ(log(before), std::vector<LogRow>{row(kT0, id, "insert")});
  EXPECT_EQ(meta_stamp(), stamped(kT0));
  EXPECT_EQ(ok_in("tasks_list", {{"listId", list}}), Json::array({task}));
}

// A new task gets the highest position among its live siblings plus one. Siblings are the tasks
// with the same parent, and the group plays no part.
TEST_P(TasksTest, PositionsFollowTheSiblingSetWhateverTheGroup) {
  const std::string list = new_list();
  const std::string g1 = new_group(list, "G1")["id"], g2 = new_group(list, "G2")["id"];
  const std::string a = new_task_id(list, "a", g1), b = new_task_id(list, "b"), c = new_task_id(list, "c", g2);
  // Uneven positions tell the rule apart from its lookalikes. With 1.0, 2.5 and 7.0, highest plus
  // one gives 8.0 for d; counting the rows would give 4.0, and looking inside group G1 alone would
  // give 2.0.
  sql("UPDATE tasks SET position = 1.0 WHERE id = ?1", a);
  sql("UPDATE tasks SET position = 2.5 WHERE id = ?1", b);
  sql("UPDATE tasks SET position = 7.0 WHERE id = ?1", c);
  EXPECT_EQ(new_task(list, "d", g1)["position"], 8.0);
  EXPECT_EQ(new_task(list, "e")["position"], 9.0);

  // Subtasks count among their parent's subtasks only.
  Json first = new_task(list, "c.1", nullptr, c);
  EXPECT_EQ(first["position"], 1.0);
  EXPECT_EQ(first["parent_task_id"], c);
  EXPECT_EQ(first["group_id"], nullptr);
  EXPECT_EQ(new_task(list, "c.2", nullptr, c)["position"], 2.0);
  // The top level stood at 9.0 before c.1 and c.2 were added, so f gets 10.0: subtasks do not push
  // the top-level numbering on.
  EXPECT_EQ(new_task(list, "f")["position"], 10.0);
  // A deleted last sibling no longer counts.
  const std::string g = new_task_id(list, "g");
  // g took 11.0. Once it is deleted the highest live position is 10.0 again, so h gets 11.0 too.
  ok_in("tasks_delete", {{"id", g}});
  EXPECT_EQ(new_task(list, "h")["position"], 11.0);
}

TEST_P(TasksTest, CreateRefusesWhatBreaksTheHierarchy) {
  const std::string list = new_list("A"), other = new_list("B"), gone = new_list("Gone");
  ok_in("task_lists_delete", {{"id", gone}});
  const std::string parent = new_task_id(list, "parent");
  const std::string sub = new_task_id(list, "sub", nullptr, parent);
  const std::string foreign = new_task_id(other, "foreign");
  const std::string foreign_sub = new_task_id(other, "foreign sub", nullptr, foreign);
  const std::string deleted = new_task_id(list, "deleted");
  ok_in("tasks_delete", {{"id", deleted}});
  const std::string foreign_group = new_group(other, "G")["id"];
  const std::string deleted_group = new_group(list, "D")["id"];
  ok_in("task_groups_delete", {{"id", deleted_group}});

  // group and parent are Json rather than strings so that a case can pass null.
  struct Case {
    std::string list;
    Json group, parent;
    std::string message;
  };
  // Some cases break two rules at once and so fix the order of the checks. A foreign subtask as
  // parent is reported for its list, not its depth, and a foreign group given along with a parent
  // is reported as a group on a subtask, not as belonging to another list.
  const Case cases[] = {
      {"nowhere", nullptr, nullptr, "task list not found: nowhere"},
      {gone, nullptr, nullptr, "task list not found: " + gone},
      {list, nullptr, "nobody", "parent task not found: nobody"},
      {list, nullptr, deleted, "parent task not found: " + deleted},
      {list, nullptr, foreign, "parent task belongs to a different list"},
      {list, nullptr, foreign_sub, "parent task belongs to a different list"},
      {list, nullptr, sub, "subtasks cannot have subtasks (one level only)"},
      {list, "none", nullptr, "task group not found: none"},
      {list, deleted_group, nullptr, "task group not found: " + deleted_group},
      {list, foreign_group, nullptr, "task group belongs to a different list"},
      {list, foreign_group, parent, "a subtask cannot have a group; it renders under its parent"},
  };
  const int64_t before = last_log();
  // Counts deleted rows too, so a refused create that left behind a row of any kind would show up
  // below.
  const int64_t count = count_of("SELECT COUNT(*) FROM tasks");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(err_in("tasks_create", {{"listId", c.list}, {"title", "x"}, {"groupId", c.group}, {"parentTaskId", c.parent}}),
              invalid(c.message));
  }
  EXPECT_EQ(err_in("tasks_create", {{"listId", list}, {"title", " \t"}, {"groupId", nullptr}, {"parentTaskId", nullptr}}),
            invalid("task title cannot be empty"));
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM tasks"), count);
}

TEST_P(TasksTest, RenameToTheSameTrimmedTitleWritesNothing) {
  const std::string list = new_list();
  const std::string id = new_task_id(list, "Order tiles");
  const int64_t before = last_log();
  // The clock moves before the rename, otherwise a needless write would leave the same kT0 stamp
  // and go unnoticed.
  clock().set(kT1);
  EXPECT_EQ(ok_in("tasks_rename", {{"id", id}, {"newTitle", "  Order tiles "}})["updated_at"], kT0);
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(meta_stamp(), stamped(kT0));

  Json renamed = ok_in("tasks_rename", {{"id", id}, {"newTitle", "Order \"tiles\""}});
  EXPECT_EQ(renamed["title"], "Order \"tiles\"");
  EXPECT_EQ(renamed["updated_at"], kT1);
  // The log holds JSON text, so quotes inside the title are escaped there, while the answer above
  // has the plain title.
  EXPECT_EQ(log(before), std::vector<LogRow>{row(kT1, id, "update", "title", "\"Order tiles\"", R"("Order \"tiles\"")")});
  EXPECT_EQ(err_in("tasks_rename", {{"id", id}, {"newTitle", " "}}), invalid("task title cannot be empty"));
  EXPECT_EQ(err_in("tasks_rename", {{"id", "nobody"}, {"newTitle", "x"}}), invalid("task not found: nobody"));
}

// A move takes the task and its live subtasks to the other list, drops the group, and places the
// task after the last one there. The log names the parent's list change and nothing else.
TEST_P(TasksTest, MovingCarriesTheLiveSubtasksWithOneLogRow) {
  const std::string from = new_list("From"), to = new_list("To");
  const std::string group = new_group(from, "G")["id"];
  const std::string task = new_task_id(from, "task", group);
  const std::string s1 = new_task_id(from, "s1", nullptr, task), s2 = new_task_id(from, "s2", nullptr, task);
  const std::string s3 = new_task_id(from, "s3", nullptr, task);
  // s3 is deleted before the move, so it should stay behind with its old list and stamp.
  ok_in("tasks_delete", {{"id", s3}});
  new_task(to, "there");
  // The target list holds one task, now at 4.5, so the moved task must land at 5.5.
  sql("UPDATE tasks SET position = 4.5 WHERE list_id = ?1", to);
  const int64_t before = last_log();
  clock().set(kT1);

  // A subtask never moves on its own, not even to its own list.
  for (const std::string& dest : {to, from}) {
    EXPECT_EQ(err_in("tasks_move_to_list", {{"id", s1}, {"destListId", dest}}),
              invalid("a subtask cannot be moved to a different list on its own - move its parent task instead"));
  }
  EXPECT_EQ(err_in("tasks_move_to_list", {{"id", task}, {"destListId", "nowhere"}}),
            invalid("task list not found: nowhere"));
  EXPECT_EQ(err_in("tasks_move_to_list", {{"id", "nobody"}, {"destListId", to}}), invalid("task not found: nobody"));
  // Its own list: nothing changes.
  EXPECT_EQ(ok_in("tasks_move_to_list", {{"id", task}, {"destListId", from}})["updated_at"], kT0);
  // Covers the refusals and the move to the task's own list together: none of them may log.
  EXPECT_TRUE(log(before).empty());

  Json moved = ok_in("tasks_move_to_list", {{"id", task}, {"destListId", to}});
  EXPECT_EQ(moved["list_id"], to);
  // The group belongs to the old list, and a task may not sit in another list's group, so the move
  // has to clear it.
  EXPECT_EQ(moved["group_id"], nullptr);
  EXPECT_EQ(moved["position"], 5.5);
  EXPECT_EQ(moved["updated_at"], kT1);
  EXPECT_EQ(column_of(s1, "list_id"), to);
  EXPECT_EQ(column_of(s2, "list_id"), to);
  // Subtasks are numbered under their parent, so changing lists leaves their positions as they
  // were.
  EXPECT_EQ(position_of(s2), 2.0);
  EXPECT_EQ(column_of(s3, "list_id"), from);
  EXPECT_EQ(column_of(s3, "updated_at"), kT0);
  // Neither the cleared group nor the moved subtasks get a row of their own. Code reading the log
  // must infer both from the parent's list_id change.
  EXPECT_EQ(log(before), std::vector<LogRow>{row(kT1, task, "update", "list_id", "\"" + from + "\"", "\"" + to + "\"")});
  EXPECT_EQ(listed(from), std::vector<std::string>{});
  // The four are "there", the task, s1 and s2.
  EXPECT_EQ(listed(to).size(), 4u);
}

TEST_P(TasksTest, SetGroupKeepsThePositionAndRefusesSubtasks) {
  const std::string list = new_list("A"), other = new_list("B");
  const std::string g1 = new_group(list, "G1")["id"], g2 = new_group(list, "G2")["id"];
  const std::string foreign = new_group(other, "F")["id"];
  const std::string task = new_task_id(list, "task");
  const std::string sub = new_task_id(list, "sub", nullptr, task);
  const int64_t before = last_log();
  clock().set(kT1);

  // Null is refused too, although the subtask has no group already: the subtask check comes before
  // the test for an unchanged group.
  for (const Json& g : {Json(nullptr), Json(g1)})
    EXPECT_EQ(err_in("tasks_set_group", {{"id", sub}, {"groupId", g}}), invalid("a subtask cannot be moved into a group"));
  EXPECT_EQ(err_in("tasks_set_group", {{"id", task}, {"groupId", foreign}}),
            invalid("task group belongs to a different list"));
  EXPECT_EQ(err_in("tasks_set_group", {{"id", task}, {"groupId", "none"}}), invalid("task group not found: none"));
  EXPECT_EQ(err_in("tasks_set_group", {{"id", "nobody"}, {"groupId", nullptr}}), invalid("task not found: nobody"));
  EXPECT_EQ(ok_in("tasks_set_group", {{"id", task}, {"groupId", nullptr}})["updated_at"], kT0);
  EXPECT_TRUE(log(before).empty());

  Json grouped = ok_in("tasks_set_group", {{"id", task}, {"groupId", g1}});
  EXPECT_EQ(grouped["group_id"], g1);
  EXPECT_EQ(grouped["position"], 1.0);
  // The stamp proves little here, since the clock has not moved since the first grouping. The
  // missing fourth row in the log below is what shows that setting the same group writes nothing.
  EXPECT_EQ(ok_in("tasks_set_group", {{"id", task}, {"groupId", g1}})["updated_at"], kT1);
  ok_in("tasks_set_group", {{"id", task}, {"groupId", g2}});
  ok_in("tasks_set_group", {{"id", task}, {"groupId", nullptr}});
  EXPECT_EQ(log(before), (std::vector<LogRow>{row(kT1, task, "update", "group_id", "null", "\"" + g1 + "\""),
                                              row(kT1, task, "update", "group_id", "\"" + g1 + "\"", "\"" + g2 + "\""),
                                              row(kT1, task, "update", "group_id", "\"" + g2 + "\"", "null")}));
}

TEST_P(TasksTest, ReorderNamesTheWholeSiblingSet) {
  const std::string list = new_list();
  const std::string g = new_group(list, "G")["id"];
  std::vector<std::string> top;
  // Odd tasks go into the group and even ones stay out, so that the five siblings span both. They
  // get positions 1.0 to 5.0.
  for (int i = 0; i < 5; ++i) top.push_back(new_task_id(list, "t" + std::to_string(i), i % 2 ? Json(g) : Json(nullptr)));
  // Gives the subtask a later created_at than the top-level tasks, which settles a tie in position
  // further down.
  clock().set("2025-01-15T00:00:00Z");
  const std::string sub = new_task_id(list, "sub", nullptr, top[0]);
  const std::string gone = new_task_id(list, "gone");
  ok_in("tasks_delete", {{"id", gone}});
  const int64_t before = last_log();

  const auto mismatch = [](int actual, int requested) {
    return invalid("tasks_reorder: id set mismatch (actual: " + std::to_string(actual) +
                   " ids, requested: " + std::to_string(requested) + " ids)");
  };
  const std::vector<std::string> four(top.begin(), top.begin() + 4);
  // Swaps the fifth sibling for an outsider. The count is then right and the set wrong, which is
  // why the message can read 5 against 5.
  auto with = [&](const std::string& extra) {
    auto ids = four;
    ids.push_back(extra);
    return ids;
  };
  EXPECT_EQ(err_in("tasks_reorder", {{"listId", list}, {"parentTaskId", nullptr}, {"orderedIds", four}}), mismatch(5, 4));
  EXPECT_EQ(err_in("tasks_reorder", {{"listId", list}, {"parentTaskId", nullptr}, {"orderedIds", with(gone)}}),
            mismatch(5, 5));
  EXPECT_EQ(err_in("tasks_reorder", {{"listId", list}, {"parentTaskId", nullptr}, {"orderedIds", with(sub)}}),
            mismatch(5, 5));
  EXPECT_TRUE(log(before).empty());

  clock().set(kT1);
  // The places in this array become positions 1.0 to 5.0. The subtask also has 1.0, so it ties
  // with top[4] and follows it by created_at, ahead of top[2] at 2.0.
  const std::vector<std::string> order = {top[4], top[2], top[0], top[3], top[1]};
  Json all = ok_in("tasks_reorder", {{"listId", list}, {"parentTaskId", nullptr}, {"orderedIds", order}});
  std::vector<std::string> ids;
  for (const auto& t : all) ids.push_back(t["id"]);
  // The subtask (position 1.0, created later than top[4]) comes with the list.
  EXPECT_EQ(ids, (std::vector<std::string>{top[4], sub, top[2], top[0], top[3], top[1]}));
  // The whole reorder is one row with "*" as its id and the requested ids as its new value; there
  // is no row per task.
  EXPECT_EQ(log(before), std::vector<LogRow>{row(kT1, "*", "reorder", std::nullopt, std::nullopt, json::to_text(order))});

  // A repeated id passes; its last place decides.
  const std::string a = new_task_id(list, "a", nullptr, top[1]), b = new_task_id(list, "b", nullptr, top[1]);
  // The list is walked in order: b gets 1.0, a gets 2.0, then b is overwritten with 3.0. The three
  // ids still match the two siblings because they are compared as a set.
  ok_in("tasks_reorder", {{"listId", list}, {"parentTaskId", top[1]}, {"orderedIds", {b, a, b}}});
  EXPECT_EQ(position_of(a), 2.0);
  EXPECT_EQ(position_of(b), 3.0);
  // The log keeps the request as sent, repeat included, so replaying it would end in the same
  // positions.
  EXPECT_EQ(log().back().new_value, "[\"" + b + "\",\"" + a + "\",\"" + b + "\"]");

  // An empty set matches only an empty list, and still logs.
  EXPECT_EQ(ok_in("tasks_reorder", {{"listId", "nowhere"}, {"parentTaskId", nullptr}, {"orderedIds", Json::array()}}),
            Json::array());
  // The list id is not looked up: an unknown list has no tasks, which equals the empty request, so
  // the answer is an empty array and not an error.
  EXPECT_EQ(log().back().new_value, "[]");
}

// Deleting marks rows with deleted_at rather than removing them. Parent and subtasks get the same
// stamp, but the log has a row for the parent alone.
TEST_P(TasksTest, DeletingAParentEndsItsSubtasksAtTheSameMoment) {
  const std::string list = new_list();
  const std::string parent = new_task_id(list, "parent");
  const std::string s1 = new_task_id(list, "s1", nullptr, parent);
  const std::string keep = new_task_id(list, "keep");
  const int64_t before = last_log();
  clock().set(kT1);
  EXPECT_EQ(ok_in("tasks_delete", {{"id", parent}}), nullptr);
  EXPECT_EQ(listed(list), std::vector<std::string>{keep});
  EXPECT_EQ(column_of(parent, "deleted_at"), kT1);
  EXPECT_EQ(column_of(s1, "deleted_at"), kT1);
  EXPECT_EQ(column_of(s1, "updated_at"), kT1);
  EXPECT_EQ(log(before), std::vector<LogRow>{row(kT1, parent, "delete")});
  EXPECT_EQ(meta_stamp(), stamped(kT1));
  // A deleted task counts as not found, so a second delete is an error. That holds for s1 as well,
  // which went with its parent.
  for (const std::string& id : {parent, s1, std::string("nobody")})
    EXPECT_EQ(err_in("tasks_delete", {{"id", id}}), invalid("task not found: " + id));
}

TEST_P(TasksTest, ListingIgnoresTheListsOwnState) {
  const std::string list = new_list();
  const std::string a = new_task_id(list, "a"), b = new_task_id(list, "b");
  clock().set(kT1);
  const std::string c = new_task_id(list, "c");
  // With no WHERE clause this puts all tasks in the store at 1.0, leaving created_at to decide the
  // order.
  sql("UPDATE tasks SET position = 1.0");  // ties fall back to created_at
  // a and b were created at the same moment; moving b back a day makes the expected order b, a, c
  // definite.
  sql("UPDATE tasks SET created_at = '2024-12-31T00:00:00+00:00' WHERE id = ?1", b);
  ok_in("task_lists_delete", {{"id", list}});
  // The list is deleted by now, yet its tasks are still returned: deleting a list does not delete
  // its tasks, and tasks_list does not check the list.
  EXPECT_EQ(listed(list), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(ok_in("tasks_list", {{"listId", "nowhere"}}), Json::array());
}

}  // namespace
}  // namespace mosk::testing
