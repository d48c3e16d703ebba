// The snapshot of one task list, or of one of its groups, in either store.
#include <string>
#include <vector>

#include "json/writer.h"
#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace tasks_snapshot_test {

// Builds task lists with the ordinary commands, asks tasks_snapshot for a whole list or for one
// group, and compares the JSON. States that need broken JSON in a column or chosen positions are
// written with SQL just before the snapshot, so that no command runs on them in between. Where
// there is nothing to show, the command succeeds and answers null instead of failing. Ids are made
// by the store, so the tests keep them in variables or look tasks up by title.
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

class TaskSnapshotTest : public ScopedTaskTest {
 protected:
  // The groupId key is always sent; the default nullptr becomes JSON null and asks for the whole
  // list. Going through ok_in means that a null answer still counts as success.
  Json snapshot(const std::string& list_id, const Json& group_id = nullptr) {
    return ok_in("tasks_snapshot", {{"listId", list_id}, {"groupId", group_id}});
  }
  // Keeps the order of the tasks array, so the result can be used to check sorting.
  static std::vector<std::string> titles(const Json& snap) {
    std::vector<std::string> out;
    for (const auto& t : snap["tasks"]) out.push_back(t["title"]);
    return out;
  }
};
INSTANTIATE_FOR_BOTH_SCOPES(TaskSnapshotTest);

TEST_P(TaskSnapshotTest, AnEmptyListGivesEmptyArrays) {
  const std::string list = new_list("Site");
  clock().set(kT1);
  // Marked after the list is created, so that the check at the end shows that a snapshot only
  // reads and logs nothing itself.
  const int64_t before = last_log();
  EXPECT_EQ(snapshot(list), (Json{{"listId", list},
                                  {"groupId", nullptr},
                                  {"snapshotAt", kT1},
                                  {"listName", "Site"},
                                  {"fields", Json::array()},
                                  {"groups", Json::array()},
                                  {"tasks", Json::array()}}));
  EXPECT_TRUE(log(before).empty());
}

TEST_P(TaskSnapshotTest, TheListsLiveRowsWithParsedOptionsAndValues) {
  const std::string list = new_list();
  const Json group = new_group(list, "Week 1");
  Json status = new_field(list, "Status", "single_select", R"({"choices":[{"id":"c1","label":"Open"}]})");
  Json note = new_field(list, "Note");
  const std::string gone_field = new_field(list, "Old")["id"];
  const std::string a = new_task_id(list, "a", group["id"]);
  const std::string sub = new_task_id(list, "a.1", nullptr, a);
  const std::string b = new_task_id(list, "b");
  const std::string c = new_task_id(list, "c");
  ok_in("tasks_set_done", {{"id", b}, {"done", true}});
  ok_in("tasks_set_notes", {{"id", b}, {"notes", "n"}});
  ok_in("tasks_set_field_value", {{"id", a}, {"fieldId", status["id"]}, {"value", "c1"}});
  // The value is set while the field is live and the field is deleted on the next line, which
  // leaves a value in the row whose field is no longer listed.
  ok_in("tasks_set_field_value", {{"id", a}, {"fieldId", gone_field}, {"value", "kept"}});
  ok_in("task_fields_delete", {{"id", gone_field}});
  ok_in("tasks_delete", {{"id", c}});
  // Neither text parses as JSON. The snapshot must still come and give an empty object in both
  // places, so one damaged column does not cost the whole list.
  sql("UPDATE task_fields SET options = '{broken' WHERE id = ?1", note["id"].get<std::string>());
  sql("UPDATE tasks SET field_values = 'not json' WHERE id = ?1", b);

  Json snap = snapshot(list);
  EXPECT_EQ(snap["groups"], Json::array({{{"id", group["id"]}, {"name", "Week 1"}, {"position", 1.0}, {"collapsed", false}}}));
  // The deleted field is missing here. Options come back as parsed JSON and not as text, and the
  // broken ones of the second field as {}.
  EXPECT_EQ(snap["fields"], Json::array({{{"id", status["id"]},
                                          {"key", "status"},
                                          {"label", "Status"},
                                          {"type", "single_select"},
                                          {"options", {{"choices", Json::array({{{"id", "c1"}, {"label", "Open"}}})}}},
                                          {"position", 1.0}},
                                         {{"id", note["id"]},
                                          {"key", "note"},
                                          {"label", "Note"},
                                          {"type", "text"},
                                          {"options", Json::object()},
                                          {"position", 2.0}}}));
  // a and its subtask share position 1.0 and their creation time: look the tasks up by id.
  ASSERT_EQ(snap["tasks"].size(), 3u);
  // Three tasks remain, a, its subtask and b, because c was deleted. Keyed by id, they can be
  // checked whichever of the two tied tasks comes first.
  Json by_id = Json::object();
  for (const auto& t : snap["tasks"]) by_id[t["id"].get<std::string>()] = t;
  // The value of the deleted field is still handed out under its field id, so a reader may meet
  // keys that have no entry in `fields`.
  Json values = {{gone_field, "kept"}, {status["id"].get<std::string>(), "c1"}};
  // The ids are generated, so which of the two keys comes first is not known here; sorting gives
  // the expected object a fixed order.
  json::sort_keys(values);
  EXPECT_EQ(by_id[a], (Json{{"id", a},
                            {"parentTaskId", nullptr},
                            {"groupId", group["id"]},
                            {"title", "a"},
                            {"done", false},
                            {"notes", nullptr},
                            {"position", 1.0},
                            {"values", values}}));
  EXPECT_EQ(by_id[sub]["parentTaskId"], a);
  // A subtask has no group of its own even when its parent is in one, so a group's snapshot has to
  // find it through parentTaskId.
  EXPECT_EQ(by_id[sub]["groupId"], nullptr);
  EXPECT_EQ(by_id[b]["done"], true);
  EXPECT_EQ(by_id[b]["notes"], "n");
  EXPECT_EQ(by_id[b]["values"], Json::object());
}

TEST_P(TaskSnapshotTest, AGroupBringsItsTasksAndTheirSubtasksInOnePositionOrder) {
  const std::string list = new_list();
  const std::string g1 = new_group(list, "G1")["id"], g2 = new_group(list, "G2")["id"];
  const std::string a = new_task_id(list, "a", g1);
  new_task_id(list, "b", g2);
  const std::string c = new_task_id(list, "c", g1);
  new_task_id(list, "loose");
  new_task_id(list, "a.1", nullptr, a);
  new_task_id(list, "c.1", nullptr, c);
  new_task_id(list, "c.2", nullptr, c);
  // Top-level a 1, b 2, c 3, loose 4; the subtasks placed between them.
  sql("UPDATE tasks SET position = 1.5 WHERE title = 'a.1'");
  // 2.5 puts this subtask ahead of its own parent at 3.0, and 3.25 puts the next one after it.
  sql("UPDATE tasks SET position = 2.5 WHERE title = 'c.1'");
  sql("UPDATE tasks SET position = 3.25 WHERE title = 'c.2'");

  Json snap = snapshot(list, g1);
  EXPECT_EQ(snap["groupId"], g1);
  ASSERT_EQ(snap["groups"].size(), 1u);
  EXPECT_EQ(snap["groups"][0]["id"], g1);
  // One sort by position runs over both levels: 1.0, 1.5, 2.5, 3.0, 3.25. c.1 therefore comes
  // before its parent, and a reader must not expect parents first. The tasks at 2.0 and 4.0 are
  // left out, as one is in another group and the other in none.
  EXPECT_EQ(titles(snap), (std::vector<std::string>{"a", "a.1", "c.1", "c", "c.2"}));
  EXPECT_EQ(titles(snapshot(list, g2)), std::vector<std::string>{"b"});
  // Without a group all seven tasks come back: the four at the top level and the three subtasks.
  EXPECT_EQ(titles(snapshot(list)).size(), 7u);
}

TEST_P(TaskSnapshotTest, NoSnapshotForADeletedListOrAForeignGroup) {
  const std::string list = new_list("A"), other = new_list("B");
  const std::string foreign = new_group(other, "F")["id"];
  const std::string deleted = new_group(list, "D")["id"];
  ok_in("task_groups_delete", {{"id", deleted}});
  // Among these are a live group of another list and a deleted group of this one. A group must be
  // live and belong to the list that is asked for, or the whole answer is null.
  for (const Json& g : {Json(foreign), Json(deleted), Json(""), Json("nowhere")}) {
    SCOPED_TRACE(g.dump());
    EXPECT_EQ(snapshot(list, g), nullptr);
  }
  // Gives the list a live group and a live task before it is deleted, so that null comes from the
  // deletion and not from missing content; a live empty list gives empty arrays.
  new_group(other, "Live");
  new_task_id(other, "t");
  ok_in("task_lists_delete", {{"id", other}});
  EXPECT_EQ(snapshot(other), nullptr);
  // An unknown list gives the same null as a deleted one.
  EXPECT_EQ(snapshot("nowhere"), nullptr);
}

}  // namespace
}  // namespace mosk::testing
