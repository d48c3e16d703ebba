// Task lists, run against both stores.
#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace tasks_lists_test {

// Drives the task list commands by name and compares the JSON they return, the rows they add to
// the change log and, in places, the stored columns. The clock stands at kT0 until a test sets it,
// so after a move to kT1 an updated_at still at kT0 shows that a row was not written. Tests that
// need exact positions or creation times insert their rows with place_list instead of a command.
// Several tests take last_log() as a mark once their rows are set up, so that log(before) holds
// just what the calls under test added.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

class TaskListsTest : public ScopedTaskTest {
 protected:
  // A live list placed with SQL at `position`; returns its id.
  std::string place_list(const std::string& id, double position, const std::string& created = "2024-01-01",
                         bool deleted = false) {
    // ?1 fills both id and name, and ?3 both timestamps, so a list placed here is named after its
    // id. A live list gets NULL in deleted_at through nullopt.
    sql("INSERT INTO task_lists (id, name, position, created_at, updated_at, deleted_at) VALUES (?1, ?1, ?2, ?3, ?3, ?4)",
        id, position, created, deleted ? std::optional<std::string>("2024-02-02") : std::nullopt);
    return id;
  }
  // Reads the order through task_lists_list, so the command's own sort and its filter on deleted
  // lists are what gets checked.
  std::vector<std::string> ids_in_order() {
    std::vector<std::string> out;
    for (const auto& l : ok_in("task_lists_list")) out.push_back(l["id"]);
    return out;
  }
  // Reads the column straight from the store, so the check does not depend on what a command
  // returns.
  double position_of(const std::string& id) {
    return on(scope(), [&](db::Connection& c) {
      return c.query_double("SELECT position FROM task_lists WHERE id = ?1", id);
    });
  }
};
INSTANTIATE_FOR_BOTH_SCOPES(TaskListsTest);

TEST_P(TaskListsTest, CreateStoresTheTrimmedNameAtTheEndAndLogsIt) {
  Json list = ok_in("task_lists_create", {{"name", "  Kitchen  "}});
  const std::string id = list["id"];
  // The whole object is compared, so an extra or missing key fails as well as a wrong value. The
  // first list of an empty store gets position 1.0.
  EXPECT_EQ(list, (Json{{"id", id}, {"name", "Kitchen"}, {"position", 1.0}, {"view_config", "{}"},
                        {"created_at", kT0}, {"updated_at", kT0}}));
  EXPECT_EQ(log(), (std::vector<LogRow>{{kT0, "task_lists", id, "insert", std::nullopt, std::nullopt,
                                         std::nullopt, "manual"}}));
  EXPECT_EQ(meta_stamp(), stamped(kT0));
  // Counts cannot be negative, so a sum of 0 means that both tables are empty: a new list brings
  // no fields or groups with it.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM task_fields") + count_of("SELECT COUNT(*) FROM task_groups"), 0);
  EXPECT_EQ(ok_in("task_lists_list"), Json::array({list}));
}

TEST_P(TaskListsTest, ANewListFollowsTheLastLiveOne) {
  place_list("A", 1.0);
  place_list("B", 5.0);
  place_list("D", 9.0, "2024-01-01", /*deleted=*/true);
  // The highest live position is 5.0, so the new list gets 5.0 + 1 = 6.0. Counting the live lists
  // would give 3.0, and taking in the deleted list at 9.0 would give 10.0.
  EXPECT_EQ(ok_in("task_lists_create", {{"name", "C"}})["position"], 6.0);
}

TEST_P(TaskListsTest, ListsWithEqualPositionsComeInCreationOrder) {
  place_list("late", 1.0, "2024-03-01");
  place_list("early", 1.0, "2024-01-01");
  // The newest list has the lowest position and must still come first, so position is the main
  // key. The two at 1.0 are inserted later one first, so insertion order cannot pass for creation
  // order.
  place_list("first", 0.5, "2024-05-01");
  EXPECT_EQ(ids_in_order(), (std::vector<std::string>{"first", "early", "late"}));
}

TEST_P(TaskListsTest, RenameLogsJsonLiteralsAndASameNameWritesNothing) {
  const std::string id = ok_in("task_lists_create", {{"name", "Kitchen"}})["id"];
  const int64_t before = last_log();
  clock().set(kT1);

  // Trimmed, the new name equals the stored one. The clock is already at kT1, so a write would
  // show in updated_at.
  Json same = ok_in("task_lists_rename", {{"id", id}, {"newName", " Kitchen\t"}});
  EXPECT_EQ(same["updated_at"], kT0);
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(meta_stamp(), stamped(kT0));

  Json renamed = ok_in("task_lists_rename", {{"id", id}, {"newName", "Kjøkken \"2\""}});
  EXPECT_EQ(renamed["name"], "Kjøkken \"2\"");
  EXPECT_EQ(renamed["updated_at"], kT1);
  // Names are logged as JSON literals: quotes around the text, inner quotes escaped, the ø left as
  // it is. The single row also shows that the rename to the same name logged nothing.
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT1, "task_lists", id, "update", "name", "\"Kitchen\"",
                                               "\"Kjøkken \\\"2\\\"\"", "manual"}}));
  EXPECT_EQ(meta_stamp(), stamped(kT1));
}

TEST_P(TaskListsTest, ViewConfigIsStoredAsGivenAndLoggedRawEveryTime) {
  const std::string id = ok_in("task_lists_create", {{"name", "L"}})["id"];
  const int64_t before = last_log();
  // The uneven spacing would be lost if the text were parsed and written out again, so equality
  // shows that it is kept byte for byte.
  const std::string config = " { \"view\" : \"board\",  \"a\":1 } ";
  clock().set(kT1);
  EXPECT_EQ(ok_in("task_lists_set_view_config", {{"id", id}, {"viewConfig", config}})["view_config"], config);
  clock().set("2025-02-01T11:00:00Z");
  // Unlike a rename, setting the same value again still moves updated_at and adds a row.
  Json again = ok_in("task_lists_set_view_config", {{"id", id}, {"viewConfig", config}});
  EXPECT_EQ(again["updated_at"], "2025-02-01T11:00:00+00:00");
  EXPECT_EQ(log(before),
            (std::vector<LogRow>{{kT1, "task_lists", id, "update", "view_config", "{}", config, "manual"},
                                 {"2025-02-01T11:00:00+00:00", "task_lists", id, "update", "view_config", config,
                                  config, "manual"}}));
}

TEST_P(TaskListsTest, MissingAndDeletedListsAreNotFound) {
  place_list("gone", 1.0, "2024-01-01", /*deleted=*/true);
  const int64_t before = last_log();
  // A deleted id and an unknown one get the same message, so a caller cannot tell them apart.
  for (const char* id : {"gone", "nowhere"}) {
    const Json expected = app_error("Invalid", std::string("invalid input: task list not found: ") + id);
    EXPECT_EQ(err_in("task_lists_rename", {{"id", id}, {"newName", "x"}}), expected);
    EXPECT_EQ(err_in("task_lists_set_view_config", {{"id", id}, {"viewConfig", "{}"}}), expected);
    EXPECT_EQ(err_in("task_lists_delete", {{"id", id}}), expected);
  }
  EXPECT_TRUE(log(before).empty());
}

TEST_P(TaskListsTest, ReorderFollowsTheCompleteSetRule) {
  place_list("A", 1.0);
  place_list("B", 2.0);
  place_list("C", 3.0);
  place_list("X", 4.0, "2024-01-01", /*deleted=*/true);
  struct Case {
    std::vector<std::string> ordered;
    std::string error;  // empty: succeeds
  };
  // The last case has the right number of ids but names the deleted X in place of C. It is refused
  // with 3 against 3 in the message, so the ids themselves are compared and not just their number.
  const Case refused[] = {
      {{"A", "B"}, "task_lists_reorder: id set mismatch (actual: 3 ids, requested: 2 ids)"},
      {{"A", "B", "C", "D"}, "task_lists_reorder: id set mismatch (actual: 3 ids, requested: 4 ids)"},
      {{"A", "B", "X"}, "task_lists_reorder: id set mismatch (actual: 3 ids, requested: 3 ids)"},
  };
  const int64_t before = last_log();
  for (const auto& c : refused) {
    EXPECT_EQ(err_in("task_lists_reorder", {{"orderedIds", c.ordered}}), app_error("Invalid", "invalid input: " + c.error));
  }
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(position_of("A"), 1.0);

  clock().set(kT1);
  Json lists = ok_in("task_lists_reorder", {{"orderedIds", {"C", "A", "B"}}});
  EXPECT_EQ(ids_in_order(), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0]["updated_at"], kT1);

  // A repeated id passes; its last place decides, leaving a gap.
  ok_in("task_lists_reorder", {{"orderedIds", {"A", "B", "C", "A"}}});
  // A stands at places 1 and 4 of the request and ends at 4.0, while B and C take 2.0 and 3.0, so
  // no list holds 1.0.
  EXPECT_EQ(position_of("A"), 4.0);
  EXPECT_EQ(position_of("B"), 2.0);
  EXPECT_EQ(position_of("C"), 3.0);
  const auto rows = log(before);
  // The two rows belong to the two reorders that succeeded. The check has to stop the test on
  // failure because rows[1] is read next.
  ASSERT_EQ(rows.size(), 2u);
  // A reorder logs one row for the whole table, with "*" as the row id and the ids as requested,
  // the repeated A included.
  EXPECT_EQ(rows[1], (LogRow{kT1, "task_lists", "*", "reorder", std::nullopt, std::nullopt,
                             R"(["A","B","C","A"])", "manual"}));
}

TEST_P(TaskListsTest, ReorderOfNoListsLogsAnEmptyArray) {
  // With no live lists the empty request is the complete set, so it succeeds, and it is logged
  // like any other reorder.
  EXPECT_EQ(ok_in("task_lists_reorder", {{"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(log(), (std::vector<LogRow>{{kT0, "task_lists", "*", "reorder", std::nullopt, std::nullopt, "[]",
                                         "manual"}}));
}

TEST_P(TaskListsTest, DeleteHidesTheListButLeavesItsContent) {
  const std::string id = ok_in("task_lists_create", {{"name", "L"}})["id"];
  ok_in("task_groups_create", {{"listId", id}, {"name", "G"}});
  clock().set(kT1);
  EXPECT_EQ(ok_in("task_lists_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(ok_in("task_lists_list"), Json::array());
  // Deleting a list does not cascade: its group is still live and is still listed under the
  // deleted list's id.
  EXPECT_EQ(ok_in("task_groups_list", {{"listId", id}}).size(), 1u);
  EXPECT_EQ(log().back(), (LogRow{kT1, "task_lists", id, "delete", std::nullopt, std::nullopt, std::nullopt,
                                  "manual"}));
  // The row stays in the table, and one and the same time goes into deleted_at and updated_at.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM task_lists WHERE deleted_at = '2025-02-01T10:00:00+00:00' AND "
                     "updated_at = deleted_at"),
            1);
}

}  // namespace
}  // namespace mosk::testing
