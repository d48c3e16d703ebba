// Task groups, run against both stores.
#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace tasks_groups_test {

// Creates, folds, renames, deletes and reorders task groups through the commands, and checks the
// answers together with the change log and the tasks inside. Records made before the clock is
// moved carry kT0, so a kT1 stamp shows that a later call wrote the row. The operations differ in
// what they leave behind: folding changes the row without a log entry, renaming to the same name
// changes nothing, and deleting also releases the group's live tasks.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

class TaskGroupsTest : public ScopedTaskTest {
 protected:
  // A missing group comes back as the text "NULL", so it can be compared like an ordinary id.
  std::string group_of(const std::string& task_id) {
    return on(scope(), [&](db::Connection& c) {
      return c.query_opt_text("SELECT group_id FROM tasks WHERE id = ?1", task_id).value_or("NULL");
    });
  }
};
INSTANTIATE_FOR_BOTH_SCOPES(TaskGroupsTest);

TEST_P(TaskGroupsTest, CreateNeedsALiveListAndGoesAfterThatListsGroups) {
  const std::string a = new_list("A"), b = new_list("B");
  // The four groups in the other list would push the position up if it were counted over the whole
  // table. With two groups already in its own list the new one must get 3.0.
  for (int i = 0; i < 4; ++i) new_group(b, "other");
  new_group(a, "one");
  new_group(a, "two");
  const int64_t before = last_log();
  Json g = new_group(a, "  This week ");
  const std::string id = g["id"];
  EXPECT_EQ(g, (Json{{"id", id}, {"list_id", a}, {"name", "This week"}, {"position", 3.0}, {"collapsed", false},
                     {"created_at", kT0}, {"updated_at", kT0}}));
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT0, "task_groups", id, "insert", std::nullopt, std::nullopt,
                                               std::nullopt, "manual"}}));

  ok_in("task_lists_delete", {{"id", b}});
  // A deleted list and one that never existed give the same error.
  for (const std::string& list : {b, std::string("nowhere")}) {
    EXPECT_EQ(err_in("task_groups_create", {{"listId", list}, {"name", "x"}}),
              app_error("Invalid", "invalid input: task list not found: " + list));
  }
}

TEST_P(TaskGroupsTest, FoldingMovesUpdatedAtButLogsNothing) {
  const std::string list = new_list();
  const std::string id = new_group(list, "G")["id"];
  const int64_t before = last_log();
  clock().set(kT1);
  Json folded = ok_in("task_groups_set_collapsed", {{"id", id}, {"collapsed", true}});
  EXPECT_EQ(folded["collapsed"], true);
  // The row itself is written and gets the new time, but there is no log row and the meta stamp
  // stays at kT0. Code that watches the log or that stamp will not notice a fold.
  EXPECT_EQ(folded["updated_at"], kT1);
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(meta_stamp(), stamped(kT0));

  ok_in("task_groups_delete", {{"id", id}});
  // A deleted group is treated as unknown.
  EXPECT_EQ(err_in("task_groups_set_collapsed", {{"id", id}, {"collapsed", false}}),
            app_error("Invalid", "invalid input: task group not found: " + id));
}

TEST_P(TaskGroupsTest, RenameToTheSameNameWritesNothing) {
  const std::string list = new_list();
  const std::string id = new_group(list, "Backlog")["id"];
  const int64_t before = last_log();
  clock().set(kT1);
  // Trimming comes before the comparison, so " Backlog " equals the stored name and updated_at
  // stays at kT0.
  EXPECT_EQ(ok_in("task_groups_rename", {{"id", id}, {"newName", " Backlog "}})["updated_at"], kT0);
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(ok_in("task_groups_rename", {{"id", id}, {"newName", "Later"}})["name"], "Later");
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT1, "task_groups", id, "update", "name", "\"Backlog\"",
                                               "\"Later\"", "manual"}}));
}

TEST_P(TaskGroupsTest, DeleteReleasesTheLiveTasksOnly) {
  const std::string list = new_list();
  const std::string id = new_group(list, "G")["id"];
  for (const char* t : {"t1", "t2", "t3"}) {
    // Inserted by SQL with 'c' as updated_at, so a task the delete touches can be told from one it
    // leaves alone. The id serves as title too.
    sql("INSERT INTO tasks (id, list_id, group_id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?1, 'c', 'c')",
        std::string(t), list, id);
  }
  // Deleted before its group is, which makes it the one task that must keep its group id.
  sql("UPDATE tasks SET deleted_at = 'd' WHERE id = 't3'");
  const int64_t before = last_log();
  clock().set(kT1);
  EXPECT_EQ(ok_in("task_groups_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(group_of("t1"), "NULL");
  EXPECT_EQ(group_of("t2"), "NULL");
  EXPECT_EQ(group_of("t3"), id);
  // The two released tasks get the time of the delete; the third still has 'c'.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM tasks WHERE updated_at = '2025-02-01T10:00:00+00:00'"), 2);
  // One row for the group is all that is logged. The change to the tasks' group_id leaves no entry
  // of its own.
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT1, "task_groups", id, "delete", std::nullopt, std::nullopt,
                                               std::nullopt, "manual"}}));
  EXPECT_EQ(ok_in("task_groups_list", {{"listId", list}}), Json::array());
  EXPECT_EQ(err_in("task_groups_rename", {{"id", id}, {"newName", "x"}}),
            app_error("Invalid", "invalid input: task group not found: " + id));
  EXPECT_EQ(err_in("task_groups_delete", {{"id", id}}),
            app_error("Invalid", "invalid input: task group not found: " + id));
}

TEST_P(TaskGroupsTest, ReorderWorksWithinOneList) {
  const std::string a = new_list("A"), b = new_list("B");
  const std::string g1 = new_group(a, "G1")["id"], g2 = new_group(a, "G2")["id"];
  const std::string other = new_group(b, "O")["id"];
  // The counts agree at 2 and 2, but one id belongs to the other list. The sets are compared by
  // member, so the message can show equal numbers.
  EXPECT_EQ(err_in("task_groups_reorder", {{"listId", a}, {"orderedIds", {g1, other}}}),
            app_error("Invalid", "invalid input: task_groups_reorder: id set mismatch (actual: 2 ids, requested: 2 ids)"));
  Json groups = ok_in("task_groups_reorder", {{"listId", a}, {"orderedIds", {g2, g1}}});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["id"], g2);
  // Positions are numbered anew from 1.0 in the requested order.
  EXPECT_EQ(groups[0]["position"], 1.0);
  EXPECT_EQ(groups[1]["id"], g1);
  EXPECT_EQ(groups[1]["position"], 2.0);
  // The log keeps the new order as a compact JSON array of ids.
  EXPECT_EQ(log().back().new_value, "[\"" + g2 + "\",\"" + g1 + "\"]");
  // No groups and no requested ids count as a match, so an unknown list gives an empty array
  // instead of an error.
  EXPECT_EQ(ok_in("task_groups_reorder", {{"listId", "nowhere"}, {"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(ok_in("task_groups_list", {{"listId", "nowhere"}}), Json::array());
}

}  // namespace
}  // namespace mosk::testing
