// What every schedule command shares: the project lock comes first.
#include <gtest/gtest.h>

#include <map>

#include "support/harness.h"

namespace mosk::testing {
namespace {

// Adds nothing to HarnessTest; it only gives these tests a suite name. One test calls the commands
// directly, the other sends them as JSON lines through the bridge.
class ScheduleCommands : public HarnessTest {};

// The checks run under the project lock, so without a project every command
// but the template list answers NoProjectOpen, also with values it would refuse.
TEST_F(ScheduleCommands, WithoutAProjectOnlyTheTemplateListAnswers) {
  // The table is written by hand, so a new schedule command is covered only once it has a row
  // here. A command without arguments passes an empty object.
  const std::pair<const char*, Json> calls[] = {
      {"schedule_rename_item", {{"id", "x"}, {"name", " "}}},
      {"schedule_set_duration", {{"id", "x"}, {"days", -1}}},
      {"schedule_set_progress", {{"id", "x"}, {"pct", 2}}},
      {"schedule_set_constraint", {{"id", "x"}, {"constraintType", "bad"}, {"constraintDate", nullptr}}},
      {"schedule_set_planned_start", {{"id", "x"}, {"date", "bad"}}},
      {"schedule_ensure_default_calendar", Json::object()},
      {"schedule_set_work_week", {{"id", "x"}, {"workWeek", "bad"}}},
      {"schedule_add_calendar_exception",
       {{"calendarId", "x"}, {"date", "bad"}, {"working", true}, {"label", nullptr}}},
      {"schedule_remove_calendar_exception", {{"exceptionId", "x"}}},
      {"schedule_compute", Json::object()},
      {"schedule_capture_baseline", {{"name", " "}}},
      {"schedule_rename_baseline", {{"id", "x"}, {"name", " "}}},
      {"schedule_set_active_baseline", {{"id", "x"}}},
      {"schedule_delete_baseline", {{"id", "x"}}},
      {"schedule_get_snapshot", Json::object()},
      {"schedule_apply_template", {{"templateId", "nope"}, {"lang", "en"}}},
      {"schedule_create_dependency",
       {{"predId", "x"}, {"succId", "x"}, {"depType", "FS"}, {"lagDays", 0}, {"lagElapsed", false}}},
      {"schedule_update_dependency", {{"id", "x"}, {"depType", "FS"}, {"lagDays", 0}, {"lagElapsed", false}}},
      {"schedule_delete_dependency", {{"id", "x"}}},
  };
  // EXPECT lets the loop go on after a failure, and the streamed name tells which row failed.
  for (const auto& [command, args] : calls)
    EXPECT_EQ(err(command, args), app_error("NoProjectOpen", "no project is currently open")) << command;
  // The whole array is compared, so the ids, their order and the absence of other fields are all
  // fixed here.
  EXPECT_EQ(ok("schedule_list_templates"),
            json::parse(R"([{"id":"fitout"},{"id":"permit"},{"id":"riba"},{"id":"norway"}])"));
}

TEST_F(ScheduleCommands, ThroughTheBridge) {
  // Applying a template needs an open project, as the test above shows, so this must come before
  // the bridge call.
  open_seeded();
  auto out = bridge({R"({"id":1,"cmd":"schedule_apply_template","args":{"templateId":"riba","lang":"en"}})",
                     R"({"id":2,"cmd":"schedule_list_templates"})"});
  ASSERT_EQ(out.size(), 2u);
  // Answers are looked up by request id, so their order in the output does not matter. An id that
  // never came back yields a null Json here, and the checks below then fail.
  std::map<int, Json> answers;
  for (const auto& line : out) {
    Json answer = json::parse(line);
    answers[answer["id"].get<int>()] = answer;
  }
  EXPECT_EQ(answers[1]["ok"], 13);
  EXPECT_EQ(answers[2]["ok"].size(), 4u);
}

}  // namespace
}  // namespace mosk::testing
