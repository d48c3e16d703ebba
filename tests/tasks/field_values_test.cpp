// The values of a list's fields on its tasks, run against both stores.
#include <string>
#include <vector>

#include "json/writer.h"
#include "tasks/task_store_fixture.h"
#include "support/answers.h"

namespace mosk::testing {
namespace tasks_field_values_test {

// Sets values of custom fields on a task and checks the command's answer, the JSON text kept in
// the task row and the change log. The fixture makes one list and one task; field_row() inserts
// field definitions by SQL, set_value() sends the command, and stored() reads the column back. The
// tests cover the form each field type accepts, how values are merged and logged, how damaged text
// is replaced, and which error wins when several apply.
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

// Ids and labels differ on purpose, so a test can show that "c2" is accepted while its label "Two"
// is not. The second choice has no color.
constexpr const char* kChoices = R"({"choices":[{"id":"c1","label":"One","color":"#FF0000"},{"id":"c2","label":"Two"}]})";

class TaskFieldValuesTest : public ScopedTaskTest {
 protected:
  // The task belongs to the fixture's list, so a field made with field_row()'s default list can be
  // set on it.
  void SetUp() override {
    ScopedTaskTest::SetUp();
    list_ = new_list();
    task_ = new_task_id(list_, "Task");
  }
  // A field with a chosen id, so that member order can be predicted.
  void field_row(const std::string& id, const std::string& type, const std::string& options = "{}",
                 const std::string& list = "") {
    // The id doubles as key and label through the repeated ?1. Direct SQL also lets a test store
    // options and types as it likes, such as broken JSON or the type "rating".
    sql("INSERT INTO task_fields (id, list_id, key, label, type, options, created_at, updated_at)"
        " VALUES (?1, ?2, ?1, ?1, ?3, ?4, 'c', 'c')",
        id, list.empty() ? list_ : list, type, options);
  }
  // Returns the answer's value for success and failure alike, so callers compare it either with a
  // record or with invalid(). An empty task argument means the fixture's task.
  Json set_value(const std::string& field, const Json& value, const std::string& task = "") {
    return call("tasks_set_field_value", in({{"id", task.empty() ? task_ : task}, {"fieldId", field}, {"value", value}}))
        .value;
  }
  // Reads the raw column text of the fixture's task, so member order and spacing are part of what
  // is compared.
  std::string stored() {
    return on(scope(), [&](db::Connection& c) { return c.query_text("SELECT field_values FROM tasks WHERE id = ?1", task_); });
  }
  std::string list_, task_;
};
INSTANTIATE_FOR_BOTH_SCOPES(TaskFieldValuesTest);

TEST_P(TaskFieldValuesTest, EachTypeTakesItsOwnForm) {
  for (const char* type : {"text", "long_text", "date", "number", "person", "checkbox", "checklist"}) field_row(type, type);
  field_row("single_select", "single_select", kChoices);
  field_row("multi_select", "multi_select", kChoices);
  // Options that do not parse leave the field with no choices: "c1" is then refused as an unknown
  // choice, not reported as bad options.
  field_row("select_damaged", "single_select", "{oops");
  // Here choices is an object instead of an array. An empty selection is still accepted, as it
  // names no choice.
  field_row("multi_no_choices", "multi_select", R"({"choices":{}})");
  // A type the setter does not know refuses a value but can still be cleared with null.
  field_row("legacy", "rating");

  struct Case {
    const char* field;
    Json value;
    const char* message;  // nullptr: accepted
  };
  // The extra member is accepted and kept; id, label and done are the ones the check demands.
  const Json entry = {{"id", "e1"}, {"label", "Buy"}, {"done", false}, {"extra", 1}};
  // A few rows mark edges. A date with a time needs an offset or Z, and 2025-02-30 fails because
  // there is no such day. Repeated choice ids are kept in the order given. In ["c1", "c3", 2] the
  // unknown "c3" is reported before the non-string 2, so entries are checked from the front.
  const Case cases[] = {
      {"text", "hello", nullptr},
      {"text", 5, "text value must be a string"},
      {"long_text", Json::array(), "text value must be a string"},
      {"date", "2025-03-05", nullptr},
      {"date", "2025-03-05T10:00:00+01:00", nullptr},
      {"date", "2025-03-05T10:00:00Z", nullptr},
      {"date", "2025-03-05T10:00:00", "date value must be YYYY-MM-DD or RFC 3339"},
      {"date", "2025-02-30", "date value must be YYYY-MM-DD or RFC 3339"},
      {"date", "soon", "date value must be YYYY-MM-DD or RFC 3339"},
      {"date", 20250305, "date value must be a string"},
      {"number", 2.5, nullptr},
      {"number", -3, nullptr},
      {"number", "3", "number value must be a number"},
      {"person", "Kari", nullptr},
      {"person", true, "person value must be a string"},
      {"checkbox", true, nullptr},
      {"checkbox", "true", "checkbox value must be a boolean"},
      {"checklist", Json::array(), nullptr},
      {"checklist", Json::array({entry}), nullptr},
      {"checklist", entry, "checklist value must be an array"},
      {"checklist", Json::array({entry, {{"id", "e2"}, {"label", "x"}}}),
       "each checklist entry must be {id: string, label: string, done: bool}"},
      {"checklist", Json::array({{{"id", 1}, {"label", "x"}, {"done", true}}}),
       "each checklist entry must be {id: string, label: string, done: bool}"},
      {"single_select", "c2", nullptr},
      {"single_select", "Two", "'Two' is not a choice id of this single_select field"},
      {"single_select", Json::array({"c1"}), "single_select value must be a choice id string"},
      {"select_damaged", "c1", "'c1' is not a choice id of this single_select field"},
      {"multi_select", Json::array(), nullptr},
      {"multi_select", Json::array({"c2", "c1", "c2"}), nullptr},
      {"multi_select", "c1", "multi_select value must be an array of choice ids"},
      {"multi_select", Json::array({"c1", 2}), "multi_select entries must be choice id strings"},
      {"multi_select", Json::array({"c1", "c3", 2}), "'c3' is not a choice id of this multi_select field"},
      {"multi_no_choices", Json::array(), nullptr},
      {"legacy", 4, "cannot set values for unknown field type 'rating'"},
      {"legacy", nullptr, nullptr},
  };
  // The cases share one task, so accepted values pile up in its object; each case looks just at
  // its own field.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value.dump());
    Json answer = set_value(c.field, c.value);
    if (c.message) {
      EXPECT_EQ(answer, invalid(c.message));
    } else {
      // A failure here leaves the whole test, since the parse below needs the member. The values
      // come as JSON text inside a string and are parsed a second time.
      ASSERT_TRUE(answer.contains("values")) << answer.dump();
      Json values = Json::parse(answer["values"].get<std::string>());
      // Null removes the member; it is not stored as a null value.
      if (c.value.is_null()) {
        EXPECT_FALSE(values.contains(c.field));
      } else {
        Json sorted = c.value;  // stored with sorted members
        json::sort_keys(sorted);
        EXPECT_EQ(values[c.field], sorted);
      }
    }
  }
}

TEST_P(TaskFieldValuesTest, ValuesAreOneSortedObjectAndEveryWriteIsLogged) {
  field_row("f-b", "text");
  field_row("f-a", "number");
  field_row("f-c", "checklist");
  // Taken after the fields are set up, so log(before) holds just what the calls below write.
  const int64_t before = last_log();
  clock().set(kT1);

  // Clearing a value that is not there still writes.
  Json cleared = set_value("f-a", nullptr);
  EXPECT_EQ(cleared["values"], "{}");
  EXPECT_EQ(cleared["updated_at"], kT1);
  EXPECT_EQ(meta_stamp(), stamped(kT1));

  set_value("f-b", "B \"quoted\"");
  set_value("f-c", Json::array({{{"label", "x"}, {"id", "1"}, {"done", true}}}));
  set_value("f-a", 1.5);
  // Members are sorted at both levels: the field ids, and inside the checklist entry done, id,
  // label, although it was sent as label, id, done.
  EXPECT_EQ(stored(), R"({"f-a":1.5,"f-b":"B \"quoted\"","f-c":[{"done":true,"id":"1","label":"x"}]})");
  // Writing the same value again is not skipped; it appears in the log below as 1.5 to 1.5.
  set_value("f-a", 1.5);
  set_value("f-b", nullptr);
  EXPECT_EQ(stored(), R"({"f-a":1.5,"f-c":[{"done":true,"id":"1","label":"x"}]})");

  // Old and new values are logged as JSON text, so a string keeps its quotes and a missing value
  // reads null.
  auto row = [&](const char* field, std::string old_value, std::string new_value) {
    return LogRow{kT1, "tasks", task_, "update", field, std::move(old_value), std::move(new_value), "manual"};
  };
  // Six calls give six rows, the first being the clear that changed nothing. The checklist is
  // logged with its members in the order sent, unlike the sorted form in the task row.
  EXPECT_EQ(log(before), (std::vector<LogRow>{row("f-a", "null", "null"),
                                              row("f-b", "null", R"("B \"quoted\"")"),
                                              row("f-c", "null", R"([{"label":"x","id":"1","done":true}])"),
                                              row("f-a", "null", "1.5"),
                                              row("f-a", "1.5", "1.5"),
                                              row("f-b", R"("B \"quoted\"")", "null")}));
}

TEST_P(TaskFieldValuesTest, AStoredTextThatIsNoObjectIsReplaced) {
  field_row("f", "text");
  // One text is not JSON at all, the other is valid JSON but an array; both are treated as an
  // empty object.
  for (const char* damaged : {"not json", "[1,2]"}) {
    SCOPED_TRACE(damaged);
    sql("UPDATE tasks SET field_values = ?1 WHERE id = ?2", std::string(damaged), task_);
    EXPECT_EQ(set_value("f", "v")["values"], R"({"f":"v"})");
    // The write above has already repaired the column, so it is damaged again before the clearing
    // path is tried.
    sql("UPDATE tasks SET field_values = ?1 WHERE id = ?2", std::string(damaged), task_);
    EXPECT_EQ(set_value("f", nullptr)["values"], "{}");
  }
}

TEST_P(TaskFieldValuesTest, ReportsComeInTheOrderTaskFieldListValue) {
  const std::string other = new_list("Other");
  field_row("mine", "number");
  field_row("theirs", "number", "{}", other);
  field_row("gone", "number");
  sql("UPDATE task_fields SET deleted_at = 'd' WHERE id = 'gone'");
  const std::string deleted_task = new_task_id(list_, "deleted");
  ok_in("tasks_delete", {{"id", deleted_task}});
  // Marked after the deletion above, whose own log row would otherwise spoil the empty check
  // below.
  const int64_t before = last_log();

  // Task and field are both unknown here, and the task is reported. The calls below step through
  // the remaining checks in turn.
  EXPECT_EQ(set_value("nowhere", "x", "nobody"), invalid("task not found: nobody"));
  EXPECT_EQ(set_value("mine", 1, deleted_task), invalid("task not found: " + deleted_task));
  EXPECT_EQ(set_value("gone", "x"), invalid("task field not found: gone"));
  EXPECT_EQ(set_value("nowhere", "x"), invalid("task field not found: nowhere"));
  // "x" is also wrong for a number field, so this shows that the list is compared before the value
  // is checked.
  EXPECT_EQ(set_value("theirs", "x"), invalid("field belongs to a different list than the task"));
  EXPECT_EQ(set_value("mine", "x"), invalid("number value must be a number"));
  // None of the refused calls left a log row or touched the stored values.
  EXPECT_TRUE(log(before).empty());
  EXPECT_EQ(stored(), "{}");
  // The key must be there; null is a value.
  Json missing = err_in("tasks_set_field_value", {{"id", task_}, {"fieldId", "mine"}});
  EXPECT_EQ(missing,
            "invalid args `value` for command `tasks_set_field_value`: command tasks_set_field_value missing required "
            "key value");
}

}  // namespace
}  // namespace mosk::testing
