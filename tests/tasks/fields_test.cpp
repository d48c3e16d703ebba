// Task fields: the key rule on its own, then the commands against both stores.
#include "tasks/fields.h"

#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace tasks_fields_test {

// Checks how a field's key is derived from its label, then creates, renames, reconfigures,
// reorders and deletes fields through the commands. The slug table calls the function directly;
// the other tests go through the store. They usually mark the log first, move the clock to kT1
// where a new stamp must show, and compare the returned record with the rows logged since. A
// rename to the same label writes nothing, while setting the same options does write.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

TEST(TaskFieldSlug, Table) {
  // Letters and digits that are ASCII after lower-casing survive, and each run of other characters
  // becomes one underscore, dropped at either end. "Kostnad (NOK)" turns " (" into one underscore
  // and loses the ")". A label with nothing left falls back to "field".
  const std::pair<const char*, const char*> cases[] = {
      {"Due date", "due_date"},
      {"Kostnad (NOK)", "kostnad_nok"},
      {"Straße 2", "stra_e_2"},
      {"\u212A", "k"},  // the Kelvin sign lower-cases to an ASCII k
      {"Æøå ÆØÅ", "field"},
      {"!!!", "field"},
      {"  --Hello__World!! ", "hello_world"},
      {"ABC123", "abc123"},
      {"a\u00A0\u3000b", "a_b"},
  };
  for (const auto& [label, key] : cases) EXPECT_EQ(tasks::fields::slug_from_label(label), key) << label;
}

class TaskFieldsTest : public ScopedTaskTest {
 protected:
  std::string key_of(const Json& field) { return field["key"]; }
};
INSTANTIATE_FOR_BOTH_SCOPES(TaskFieldsTest);

// The slug is tried first, then numbered suffixes from _2 until one is free among the list's live
// fields.
TEST_P(TaskFieldsTest, CreateTrimsTheLabelAndKeysItUniquelyAmongLiveFields) {
  const std::string list = new_list(), other = new_list("Other");
  const int64_t before = last_log();
  Json first = new_field(list, "  X ");
  const std::string id = first["id"];
  // The whole record is compared: the label is trimmed, and the first field of a list gets
  // position 1.0.
  EXPECT_EQ(first, (Json{{"id", id}, {"list_id", list}, {"key", "x"}, {"label", "X"}, {"type", "text"},
                         {"options", "{}"}, {"position", 1.0}, {"created_at", kT0}, {"updated_at", kT0}}));
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT0, "task_fields", id, "insert", std::nullopt, std::nullopt,
                                               std::nullopt, "manual"}}));
  EXPECT_EQ(meta_stamp(), stamped(kT0));

  Json second = new_field(list, "X");
  EXPECT_EQ(key_of(second), "x_2");
  EXPECT_EQ(second["position"], 2.0);
  // The label's own slug is x_2, which the second field already holds, so the suffix is added to
  // that and gives x_2_2.
  EXPECT_EQ(key_of(new_field(list, "X 2")), "x_2_2");
  // Keys need to be unique within a list only; the other list can use x as well.
  EXPECT_EQ(key_of(new_field(other, "X")), "x");
  EXPECT_EQ(key_of(new_field(list, "Æøå")), "field");
  // Both labels reduce to the fallback "field", which is then numbered like any other key.
  EXPECT_EQ(key_of(new_field(list, "...")), "field_2");

  // A deleted field frees its key.
  ok_in("task_fields_delete", {{"id", id}});
  EXPECT_EQ(key_of(new_field(list, "x")), "x");
  // x was just taken again and x_2 is still live, so the next free suffix is 3.
  EXPECT_EQ(key_of(new_field(list, "x")), "x_3");

  EXPECT_EQ(err_in("task_fields_create", {{"listId", "nowhere"}, {"label", "a"}, {"fieldType", "text"},
                                          {"options", nullptr}}),
            app_error("Invalid", "invalid input: task list not found: nowhere"));
}

TEST_P(TaskFieldsTest, OptionsDefaultByTypeAndAreStoredAsGiven) {
  const std::string list = new_list();
  // Runs over the allowed types themselves, so a type added there is tested too. A new type that
  // needs default choices must also be added to the select condition.
  for (std::string_view type : tasks::fields::kAllowedFieldTypes) {
    const std::string t(type);
    const bool select = t == "single_select" || t == "multi_select";
    EXPECT_EQ(new_field(list, t, t)["options"], select ? R"({"choices":[]})" : "{}") << t;
  }
  // The text comes back unchanged, spacing included. An empty label, a repeated id and an unknown
  // member do not make the choices invalid.
  const std::string choices = R"({ "choices": [{"id":"a","label":"","color":"#FF0000","x":1}, {"id":"a","label":"B"}] })";
  EXPECT_EQ(new_field(list, "S", "single_select", choices)["options"], choices);
  // For a text field the choices member is not checked, so even a number passes.
  EXPECT_EQ(new_field(list, "T", "text", R"({"choices":5})")["options"], R"({"choices":5})");
}

TEST_P(TaskFieldsTest, RenameKeepsTheKeyAndASameLabelWritesNothing) {
  const std::string list = new_list();
  const std::string id = new_field(list, "Cost")["id"];
  const int64_t before = last_log();
  clock().set(kT1);
  // The new label is compared after trimming, so this is no change: updated_at stays at kT0
  // although the clock has moved.
  EXPECT_EQ(ok_in("task_fields_rename", {{"id", id}, {"newLabel", " Cost "}})["updated_at"], kT0);
  EXPECT_TRUE(log(before).empty());
  Json renamed = ok_in("task_fields_rename", {{"id", id}, {"newLabel", "Price"}});
  EXPECT_EQ(renamed["label"], "Price");
  // The key stays as it was at creation, so whatever refers to the field by key survives a rename.
  EXPECT_EQ(renamed["key"], "cost");
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT1, "task_fields", id, "update", "label", "\"Cost\"", "\"Price\"",
                                               "manual"}}));
  EXPECT_EQ(err_in("task_fields_rename", {{"id", "nope"}, {"newLabel", "a"}}),
            app_error("Invalid", "invalid input: task field not found: nope"));
}

TEST_P(TaskFieldsTest, SetOptionsChecksTheStoredTypeAndAlwaysLogs) {
  const std::string list = new_list();
  // Created without options, so it starts with the multi_select default, an empty choices array.
  const std::string id = new_field(list, "Pick", "multi_select")["id"];
  const int64_t before = last_log();
  // The call does not name a type; the message mentions multi_select because it is read from the
  // stored field.
  EXPECT_EQ(err_in("task_fields_set_options", {{"id", id}, {"options", R"({"choices":[{"id":"a"}]})"}}),
            app_error("Invalid", "invalid input: each multi_select choice needs string id and label"));
  EXPECT_EQ(err_in("task_fields_set_options", {{"id", id}, {"options", "{}"}}),
            app_error("Invalid", "invalid input: multi_select options must have a choices array"));
  EXPECT_EQ(err_in("task_fields_set_options", {{"id", "nope"}, {"options", "{}"}}),
            app_error("Invalid", "invalid input: task field not found: nope"));
  EXPECT_TRUE(log(before).empty());

  clock().set(kT1);
  // Identical to the stored default, yet updated_at moves and a row with equal old and new values
  // is logged.
  const std::string same = R"({"choices":[]})";
  EXPECT_EQ(ok_in("task_fields_set_options", {{"id", id}, {"options", same}})["updated_at"], kT1);
  EXPECT_EQ(log(before), (std::vector<LogRow>{{kT1, "task_fields", id, "update", "options", same, same, "manual"}}));
  EXPECT_EQ(meta_stamp(), stamped(kT1));
}

TEST_P(TaskFieldsTest, ReorderAndDelete) {
  const std::string list = new_list();
  const std::string a = new_field(list, "A")["id"], b = new_field(list, "B")["id"], c = new_field(list, "C")["id"];
  ok_in("task_fields_delete", {{"id", c}});
  // The ids must match the live fields exactly. The deleted c makes three requested against two
  // live.
  EXPECT_EQ(err_in("task_fields_reorder", {{"listId", list}, {"orderedIds", {b, a, c}}}),
            app_error("Invalid", "invalid input: task_fields_reorder: id set mismatch (actual: 2 ids, requested: 3 ids)"));
  Json fields = ok_in("task_fields_reorder", {{"listId", list}, {"orderedIds", {b, a}}});
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]["id"], b);
  EXPECT_EQ(fields[1]["id"], a);
  // A fresh listing gives the same records as the reorder answer, so the new order was stored.
  EXPECT_EQ(ok_in("task_fields_list", {{"listId", list}}), fields);

  EXPECT_EQ(err_in("task_fields_delete", {{"id", c}}), app_error("Invalid", "invalid input: task field not found: " + c));
  // Deleting the list leaves its fields live for readers that take the id.
  ok_in("task_lists_delete", {{"id", list}});
  EXPECT_EQ(ok_in("task_fields_list", {{"listId", list}}).size(), 2u);
  EXPECT_EQ(ok_in("task_fields_list", {{"listId", "nowhere"}}), Json::array());
  // An unknown list has no live fields, so an empty id list matches it. The call succeeds and
  // still writes a log row, whose new value is "[]".
  EXPECT_EQ(ok_in("task_fields_reorder", {{"listId", "nowhere"}, {"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(log().back().new_value, "[]");
}

}  // namespace
}  // namespace mosk::testing
