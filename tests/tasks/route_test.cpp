// The route of the task commands: `scope` first, then the command's own
// checks, then exactly one of the two stores.
#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace {

// Checks which answer wins when several things are wrong at once: first the scope, then the
// command's own arguments, then the closed store. Stores are left closed on purpose, so an error
// about a scope or an argument can only come from a step before the store is looked up.
// every_task_command supplies valid calls and with_scope adds the scope to them, so two tests can
// send the same set to a closed store and expect one fixed error. The final test has both stores
// open and checks that a change reaches only the one its scope names.
const Json kUnavailable =
    app_error("OverheadStoreUnavailable", "overhead tasks store unavailable: the overhead tasks store is not open");
const Json kNoProject = app_error("NoProjectOpen", "no project is currently open");

struct Call {
  const char* name;
  Json args;  // without scope
};

// One valid call of every command built here (ids need not exist: the route
// answers before the body looks).
std::vector<Call> every_task_command() {
  const Json ids = Json::array({"a"});
  // The arguments must pass the command's own checks, because a failed check answers first and
  // would hide the store error that the callers compare with. A command left out of this table is
  // not covered by the two tests that loop over it.
  return {
      {"task_lists_list", Json::object()},
      {"task_lists_create", {{"name", "L"}}},
      {"task_lists_rename", {{"id", "a"}, {"newName", "L"}}},
      {"task_lists_set_view_config", {{"id", "a"}, {"viewConfig", "{}"}}},
      {"task_lists_reorder", {{"orderedIds", ids}}},
      {"task_lists_delete", {{"id", "a"}}},
      {"task_groups_list", {{"listId", "a"}}},
      {"task_groups_create", {{"listId", "a"}, {"name", "G"}}},
      {"task_groups_rename", {{"id", "a"}, {"newName", "G"}}},
      {"task_groups_set_collapsed", {{"id", "a"}, {"collapsed", true}}},
      {"task_groups_reorder", {{"listId", "a"}, {"orderedIds", ids}}},
      {"task_groups_delete", {{"id", "a"}}},
      {"task_fields_list", {{"listId", "a"}}},
      {"task_fields_create", {{"listId", "a"}, {"label", "F"}, {"fieldType", "text"}, {"options", nullptr}}},
      {"task_fields_rename", {{"id", "a"}, {"newLabel", "F"}}},
      {"task_fields_set_options", {{"id", "a"}, {"options", "{}"}}},
      {"task_fields_reorder", {{"listId", "a"}, {"orderedIds", ids}}},
      {"task_fields_delete", {{"id", "a"}}},
  };
}

// Starts with neither store open; a test that needs the project store calls open_seeded itself.
class TaskRouteTest : public HarnessTest {};

// Takes the arguments by value, so the entry in the caller's table stays without a scope and can
// be used again with another one.
Json with_scope(Json args, const char* scope) {
  args["scope"] = scope;
  return args;
}

// Scope errors are plain strings, where the commands' own errors are the objects built by
// app_error. Variants are matched by case, so `Project` is not taken for `project`.
TEST_F(TaskRouteTest, ScopeIsReadBeforeAnythingElse) {
  // Neither store is open and the name is empty: the scope still answers first.
  EXPECT_EQ(err("task_lists_create", {{"scope", "Project"}, {"name", ""}}),
            "invalid args `scope` for command `task_lists_create`: unknown variant `Project`, expected `project` or "
            "`overhead`");
  EXPECT_EQ(err("task_lists_create", {{"scope", ""}, {"name", ""}}),
            "invalid args `scope` for command `task_lists_create`: unknown variant ``, expected `project` or "
            "`overhead`");
  // A missing key has its own message and is not reported as an unknown variant.
  EXPECT_EQ(err("task_lists_list", Json::object()),
            "invalid args `scope` for command `task_lists_list`: command task_lists_list missing required key scope");
  // Values of the wrong JSON type are refused as well, and an array holding a valid scope is not
  // unwrapped. The end of the message is left open; only the part that names the key and the
  // command is compared.
  for (const Json& bad : {Json(5), Json(nullptr), Json::array({"project"})}) {
    Json answer = err("task_groups_list", {{"scope", bad}, {"listId", "a"}});
    // Stops here on anything but a string, since get<std::string>() on the next line needs one.
    ASSERT_TRUE(answer.is_string()) << answer.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with("invalid args `scope` for command `task_groups_list`: "))
        << answer.dump();
  }
}

TEST_F(TaskRouteTest, ChecksOfTheCommandAnswerWhicheverStoreIsMeant) {
  // Neither store is open.
  struct Case {
    const char* name;
    Json args;
    std::string message;
  };
  // Each case is well formed up to the one rule it breaks. U+3000, the ideographic space, counts
  // as blank, so trimming goes beyond ASCII. The text "null" is valid JSON but not an object,
  // "Text" fails because types are matched by case, and a choices value of {} is an object where
  // an array is needed.
  const Case cases[] = {
      {"task_lists_create", {{"name", " \t "}}, "list name cannot be empty"},
      {"task_lists_rename", {{"id", "a"}, {"newName", "\u3000"}}, "list name cannot be empty"},
      {"task_lists_set_view_config", {{"id", "a"}, {"viewConfig", "[1,2]"}}, "view_config must be a JSON object"},
      {"task_lists_set_view_config", {{"id", "a"}, {"viewConfig", "null"}}, "view_config must be a JSON object"},
      {"task_groups_create", {{"listId", "a"}, {"name", ""}}, "group name cannot be empty"},
      {"task_groups_rename", {{"id", "a"}, {"newName", " "}}, "group name cannot be empty"},
      {"task_fields_create",
       {{"listId", "a"}, {"label", " "}, {"fieldType", "text"}, {"options", nullptr}},
       "field label cannot be empty"},
      {"task_fields_create",
       {{"listId", "a"}, {"label", "F"}, {"fieldType", "Text"}, {"options", nullptr}},
       "field type must be one of: checkbox, text, long_text, single_select, multi_select, person, date, number, "
       "checklist"},
      {"task_fields_create",
       {{"listId", "a"}, {"label", "F"}, {"fieldType", "date"}, {"options", "[1]"}},
       "options must be a JSON object"},
      {"task_fields_create",
       {{"listId", "a"}, {"label", "F"}, {"fieldType", "single_select"}, {"options", R"({"choices":{}})"}},
       "single_select options must have a choices array"},
      {"task_fields_create",
       {{"listId", "a"}, {"label", "F"}, {"fieldType", "multi_select"}, {"options", R"({"choices":[{"id":1,"label":"x"}]})"}},
       "each multi_select choice needs string id and label"},
      {"task_fields_rename", {{"id", "a"}, {"newLabel", ""}}, "field label cannot be empty"},
  };
  // With both stores closed, getting the same message under either scope shows that the check runs
  // before the route picks a store. Otherwise the answers would be kNoProject and kUnavailable.
  for (const char* scope : {"project", "overhead"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(scope) + " " + c.name + " " + c.args.dump());
      EXPECT_EQ(err(c.name, with_scope(c.args, scope)), app_error("Invalid", "invalid input: " + c.message));
    }
  }
  Json bad_json = err("task_lists_set_view_config", {{"scope", "overhead"}, {"id", "a"}, {"viewConfig", "{"}});
  // What follows the prefix describes the parse failure, so only the start is compared.
  EXPECT_TRUE(bad_json["message"].get<std::string>().starts_with("invalid input: view_config is not valid JSON: "))
      << bad_json.dump();
  // Notes take no scope; an empty body is refused before the closed store is.
  EXPECT_EQ(err("notes_create", {{"body", " \n"}}), app_error("Invalid", "invalid input: note body cannot be empty"));
  EXPECT_EQ(err("notes_update", {{"id", "n"}, {"body", "\t"}}),
            app_error("Invalid", "invalid input: note body cannot be empty"));
}

TEST_F(TaskRouteTest, WithoutTheOverheadStoreOverheadCommandsFailAndProjectCommandsWork) {
  // Opens the project store only; the overhead store stays closed for the whole test.
  open_seeded();
  for (const auto& c : every_task_command()) {
    SCOPED_TRACE(c.name);
    // The id "a" was never created, but the answer must name the closed store and not a missing
    // row: the lookup of the store comes first.
    EXPECT_EQ(err(c.name, with_scope(c.args, "overhead")), kUnavailable);
  }
  EXPECT_EQ(err("notes_list"), kUnavailable);
  EXPECT_EQ(err("notes_create", {{"body", "x"}}), kUnavailable);
  EXPECT_EQ(err("notes_update", {{"id", "n"}, {"body", "x"}}), kUnavailable);
  EXPECT_EQ(err("notes_delete", {{"id", "n"}}), kUnavailable);

  // A closed overhead store must not get in the way of the project scope, where the same command
  // still writes and lists.
  Json list = ok("task_lists_create", {{"scope", "project"}, {"name", "Site"}});
  EXPECT_EQ(list["name"], "Site");
  EXPECT_EQ(ok("task_lists_list", {{"scope", "project"}}).size(), 1u);
}

TEST_F(TaskStoresTest, WithoutAProjectProjectCommandsFailAndOverheadCommandsWork) {
  // The fixture starts with both stores open, so closing the project leaves the overhead store as
  // the only one.
  ok("file_close");
  for (const auto& c : every_task_command()) {
    SCOPED_TRACE(c.name);
    // The same calls under the other scope give the project's own error, so the two closed stores
    // can be told apart.
    EXPECT_EQ(err(c.name, with_scope(c.args, "project")), kNoProject);
  }
  Json list = ok("task_lists_create", {{"scope", "overhead"}, {"name", "Office"}});
  EXPECT_EQ(ok("task_lists_list", {{"scope", "overhead"}}), Json::array({list}));
  EXPECT_EQ(ok("notes_list"), Json::array());
}

TEST_F(TaskStoresTest, AnOverheadChangeWritesOnlyTheStoresOwnLog) {
  // The project's log and stamp are saved first and compared later, so the test does not depend on
  // what opening the project has already written.
  const auto project_log = log_rows();
  const auto project_stamp = meta("updated_at");
  // The half second tests the stored form: .5Z becomes .500+00:00, with three digits, while whole
  // seconds elsewhere in these tests are written without a fraction.
  clock().set("2025-03-04T05:06:07.5Z");

  Json list = ok("task_lists_create", {{"scope", "overhead"}, {"name", "Office"}});
  ok("task_groups_create", {{"scope", "overhead"}, {"listId", list["id"]}, {"name", "Calls"}});

  EXPECT_EQ(log_rows(), project_log);
  EXPECT_EQ(meta("updated_at"), project_stamp);
  const auto rows = store_log("overhead");
  // One row for each of the two commands. The check stops the test on failure because both rows
  // are read by index below.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (LogRow{"2025-03-04T05:06:07.500+00:00", "task_lists", list["id"].get<std::string>(), "insert",
                             std::nullopt, std::nullopt, std::nullopt, "manual"}));
  EXPECT_EQ(rows[1].table, "task_groups");
  // The overhead store keeps no meta rows, so a change there is seen in its log and not in a
  // stamp.
  EXPECT_EQ(store_count("overhead", "SELECT COUNT(*) FROM meta"), 0);
  // The list must not turn up in the project store too: a command writes to one store, never to
  // both.
  EXPECT_EQ(store_count("project", "SELECT COUNT(*) FROM task_lists"), 0);
}

}  // namespace
}  // namespace mosk::testing
