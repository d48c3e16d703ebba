// The item setters, the data date they fill in, and the item reads.
#include <gtest/gtest.h>

#include "schedule/items.h"
#include "state/project_access.h"
#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace schedule_items_test {

// The half second shows that stored and logged times keep their milliseconds.
constexpr const char* kNow = "2025-03-04T05:06:07.500+00:00";

class ScheduleItems : public ScheduleTest {
 protected:
  // No data date is stored here, so a test starts without one and can watch the setters fill it
  // in.
  void SetUp() override { open_at(kNow); }
  // Reads the item back through the snapshot, which lists live items, so a deleted or unknown id
  // gives null.
  Json item_json(const std::string& id) {
    const Json snapshot = ok("schedule_get_snapshot");
    for (const Json& item : snapshot["items"])
      if (item["id"] == id) return item;
    return nullptr;
  }
};

TEST_F(ScheduleItems, RenameTrimsLogsJsonTextsAndKeepsTheWriterTag) {
  const std::string id = build().schedule_item({.name = "Site setup"});
  // A writer tag unlike the usual "solo" is planted to show that a rename leaves updated_by
  // untouched.
  build().sql("UPDATE schedule_items SET updated_by = 'template'");
  // U+3000 is the ideographic space, so trimming has to cover Unicode white space and not just
  // ASCII blanks. The name is logged as JSON text, which is why the expected values carry their
  // own quotes.
  Json item = ok("schedule_rename_item", {{"id", id}, {"name", "  Kitchen\u3000 "}});
  EXPECT_EQ(item["name"], "Kitchen");
  EXPECT_EQ(item["updated_at"], kNow);
  EXPECT_EQ(item["updated_by"], "template");
  EXPECT_EQ(
      log_rows(),
      (std::vector<LogRow>{{kNow, "schedule_items", id, "update", "name", "\"Site setup\"", "\"Kitchen\"", "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);
  EXPECT_EQ(item_json(id), item);
}

TEST_F(ScheduleItems, ItemRecordCarriesEveryColumnButRemoteIdAndDeletedAt) {
  const std::string id = build().schedule_item({.name = "A"});
  Json item = ok("schedule_set_progress", {{"id", id}, {"pct", 0.25}});
  std::vector<std::string> keys;
  for (auto& [k, v] : item.items()) keys.push_back(k);
  // The vectors are compared in order, so moving a column in the record fails this test as surely
  // as adding or dropping one.
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "parent_id",
                                            "kind",
                                            "name",
                                            "wbs_code",
                                            "position",
                                            "color",
                                            "gate_kind",
                                            "gate_status",
                                            "gate_date",
                                            "planned_start",
                                            "duration_days",
                                            "calendar_id",
                                            "constraint_type",
                                            "constraint_date",
                                            "actual_start",
                                            "actual_finish",
                                            "pct_complete",
                                            "remaining_days",
                                            "notes",
                                            "created_at",
                                            "updated_at",
                                            "updated_by"}));
  EXPECT_EQ(item["pct_complete"], 0.25);
  EXPECT_EQ(item["duration_days"], 5);
  EXPECT_EQ(item["updated_by"], "solo");
}

TEST_F(ScheduleItems, RefusedValuesWriteNothing) {
  const std::string id = build().schedule_item({.name = "A"});
  struct Case {
    const char* command;
    Json args;
    std::string message;
  };
  // The first constraint case has a bad type and a bad date, and the type's message wins. The case
  // with a null type shows that a date is checked even when no constraint goes with it. The
  // duration limit is inclusive: 5001 is refused here and 5000 is accepted in
  // DurationBoundsAndLoggedValues.
  const Case cases[] = {
      {"schedule_rename_item", {{"id", id}, {"name", " \t\n"}}, "item name cannot be empty"},
      {"schedule_set_duration", {{"id", id}, {"days", -1}}, "duration cannot be negative: -1"},
      {"schedule_set_duration", {{"id", id}, {"days", 5001}}, "duration cannot exceed 5000 working days: 5001"},
      {"schedule_set_constraint",
       {{"id", id}, {"constraintType", "snet"}, {"constraintDate", "x"}},
       "unknown constraint type: snet"},
      {"schedule_set_constraint",
       {{"id", id}, {"constraintType", "SNET"}, {"constraintDate", "2025-02-30"}},
       "constraint_date must be YYYY-MM-DD, got 2025-02-30"},
      {"schedule_set_constraint",
       {{"id", id}, {"constraintType", nullptr}, {"constraintDate", "2025-3-5"}},
       "constraint_date must be YYYY-MM-DD, got 2025-3-5"},
      {"schedule_set_planned_start",
       {{"id", id}, {"date", "2025-02-30"}},
       "planned_start must be YYYY-MM-DD, got 2025-02-30"},
      // Unpadded dates would sort after "2025-03-10" as text and move the data date.
      {"schedule_set_planned_start",
       {{"id", id}, {"date", "2025-3-5"}},
       "planned_start must be YYYY-MM-DD, got 2025-3-5"},
      {"schedule_set_planned_start",
       {{"id", id}, {"date", "2025-03-05T00:00"}},
       "planned_start must be YYYY-MM-DD, got 2025-03-05T00:00"},
  };
  // Taken after the builder's write and before the refused calls, so a call that touched the
  // project stamp would show.
  const auto stamp = meta("updated_at");
  for (const Case& c : cases)
    EXPECT_EQ(err(c.command, c.args), invalid(c.message)) << c.command << " " << c.args.dump();
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_EQ(item_json(id)["name"], "A");
}

TEST_F(ScheduleItems, UnknownOrDeletedItemsAreNotFoundAndRollBackTheDataDate) {
  const std::string gone = build().schedule_item({.name = "Gone", .planned_start = "2025-03-03"});
  build().sql("UPDATE schedule_items SET deleted_at = 't' WHERE id = ?1", gone);
  // This live item has a stored start from which a data date could be filled; without it the last
  // check would hold even if failed calls kept their partial work.
  build().schedule_item({.name = "Live", .planned_start = "2025-03-10"});
  for (const std::string& id : {std::string("nope"), gone}) {
    const std::pair<const char*, Json> calls[] = {
        {"schedule_rename_item", {{"id", id}, {"name", "X"}}},
        {"schedule_set_duration", {{"id", id}, {"days", 3}}},
        {"schedule_set_progress", {{"id", id}, {"pct", 0.5}}},
        {"schedule_set_constraint", {{"id", id}, {"constraintType", "MSO"}, {"constraintDate", "2025-03-03"}}},
        {"schedule_set_planned_start", {{"id", id}, {"date", nullptr}}},
    };
    for (const auto& [command, args] : calls)
      EXPECT_EQ(err(command, args), invalid("schedule item not found: " + id)) << command;
  }
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);
}

TEST_F(ScheduleItems, DurationBoundsAndLoggedValues) {
  // Starts without a duration, so the first log row has the JSON text "null" as its old value,
  // which differs from an absent one.
  const std::string id = build().schedule_item({.name = "A", .duration_days = std::nullopt});
  EXPECT_EQ(ok("schedule_set_duration", {{"id", id}, {"days", 0}})["duration_days"], 0);
  EXPECT_EQ(ok("schedule_set_duration", {{"id", id}, {"days", 5000}})["duration_days"], 5000);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].old_value, "null");
  EXPECT_EQ(rows[0].new_value, "0");
  EXPECT_EQ(rows[1].old_value, "0");
  EXPECT_EQ(rows[1].new_value, "5000");
  // A fraction is no integer: the call is refused before the command runs.
  Json refused = err("schedule_set_duration", {{"id", id}, {"days", 1.5}});
  ASSERT_TRUE(refused.is_string());
  EXPECT_EQ(refused.get<std::string>().rfind("invalid args `days` for command `schedule_set_duration`", 0), 0u);
}

TEST_F(ScheduleItems, ProgressIsClampedNotRefused) {
  const std::string id = build().schedule_item({.name = "A"});
  // Above 1 becomes 1.0 and below 0 becomes 0.0; the log then holds the clamped values, 0.0 to 1.0
  // and back, not the 1.7 and -0.2 that were sent.
  EXPECT_EQ(ok("schedule_set_progress", {{"id", id}, {"pct", 1.7}})["pct_complete"], 1.0);
  EXPECT_EQ(ok("schedule_set_progress", {{"id", id}, {"pct", -0.2}})["pct_complete"], 0.0);
  EXPECT_EQ(ok("schedule_set_progress", {{"id", id}, {"pct", 1}})["pct_complete"], 1.0);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].field, "pct_complete");
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma inside would split the macro's arguments.
  EXPECT_EQ((std::pair{rows[0].old_value, rows[0].new_value}),
            (std::pair<std::optional<std::string>, std::optional<std::string>>{"0.0", "1.0"}));
  EXPECT_EQ((std::pair{rows[1].old_value, rows[1].new_value}),
            (std::pair<std::optional<std::string>, std::optional<std::string>>{"1.0", "0.0"}));
}

TEST_F(ScheduleItems, ConstraintIsStoredAsSentAndLoggedWithoutItsDate) {
  const std::string id = build().schedule_item({.name = "A"});
  // The four calls cover type with date, type alone, date alone and neither. Each is stored as
  // sent: SNET is taken without a date, and a date stays without a type.
  Json item = ok("schedule_set_constraint", {{"id", id}, {"constraintType", "MFO"}, {"constraintDate", "2025-03-14"}});
  EXPECT_EQ(item["constraint_type"], "MFO");
  EXPECT_EQ(item["constraint_date"], "2025-03-14");
  item = ok("schedule_set_constraint", {{"id", id}, {"constraintType", "SNET"}, {"constraintDate", nullptr}});
  EXPECT_EQ(item["constraint_type"], "SNET");
  EXPECT_EQ(item["constraint_date"], nullptr);
  // Absent keys read as none, like null.
  item = ok("schedule_set_constraint", {{"id", id}, {"constraintDate", "2025-03-20"}});
  EXPECT_EQ(item["constraint_type"], nullptr);
  EXPECT_EQ(item["constraint_date"], "2025-03-20");
  item = ok("schedule_set_constraint", {{"id", id}, {"constraintType", nullptr}, {"constraintDate", nullptr}});
  EXPECT_EQ(item["constraint_type"], nullptr);
  EXPECT_EQ(item["constraint_date"], nullptr);
  std::vector<std::optional<std::string>> logged;
  // Constraint rows log the bare type, MFO without JSON quotes, and no old value even where one is
  // replaced; clearing the type logs an absent value, not the text "null" that a cleared planned
  // start gives.
  for (const LogRow& r : log_rows()) {
    EXPECT_EQ(r.field, "constraint_type");
    EXPECT_EQ(r.old_value, std::nullopt);
    logged.push_back(r.new_value);
  }
  EXPECT_EQ(logged, (std::vector<std::optional<std::string>>{"MFO", "SNET", std::nullopt, std::nullopt}));
}

TEST_F(ScheduleItems, PlannedStartIsLoggedAsJsonAndNullClearsIt) {
  const std::string id = build().schedule_item({.name = "A"});
  EXPECT_EQ(ok("schedule_set_planned_start", {{"id", id}, {"date", "2025-03-03"}})["planned_start"], "2025-03-03");
  EXPECT_EQ(ok("schedule_set_planned_start", {{"id", id}, {"date", nullptr}})["planned_start"], nullptr);
  auto rows = log_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].old_value, "null");
  EXPECT_EQ(rows[0].new_value, "\"2025-03-03\"");
  EXPECT_EQ(rows[1].old_value, "\"2025-03-03\"");
  EXPECT_EQ(rows[1].new_value, "null");
}

TEST_F(ScheduleItems, DataDateIsFilledOnceFromTheEarliestStoredStart) {
  const std::string a = build().schedule_item({.name = "A"});
  ok("schedule_set_duration", {{"id", a}, {"days", 2}});
  // No item has a stored start yet, so there is nothing to fill from and the date stays unset
  // instead of falling back to the current day.
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);
  // The value a call is about to store does not take part.
  ok("schedule_set_planned_start", {{"id", a}, {"date", "2025-02-01"}});
  // The fill happens before the write: when it looked, A had no start, and 2025-02-01 was stored
  // afterwards.
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);

  // Written by SQL so that no command, and thus no fill, runs before both starts are in place. The
  // next setter then picks the earlier of 2025-03-10 and 2025-03-03.
  build().sql("UPDATE schedule_items SET planned_start = '2025-03-10' WHERE id = ?1", a);
  build().schedule_item({.name = "B", .planned_start = "2025-03-03"});
  ok("schedule_set_duration", {{"id", a}, {"days", 3}});
  EXPECT_EQ(meta("schedule_data_date"), "2025-03-03");

  ok("schedule_set_planned_start", {{"id", a}, {"date", "2025-01-01"}});
  // By the time of the rename A's stored start is 2025-01-01, earlier than the data date, so this
  // call would move it if the date were recomputed each time.
  ok("schedule_rename_item", {{"id", a}, {"name", "Again"}});
  EXPECT_EQ(meta("schedule_data_date"), "2025-03-03");
}

TEST_F(ScheduleItems, ListOrderAndCountSeeLiveItemsOnly) {
  const std::string a = build().schedule_item({.name = "A"});
  const std::string b = build().schedule_item({.name = "B"});
  const std::string c = build().schedule_item({.name = "C"});
  // A and B share position 1, so created_at decides: B from 1 June comes before A from 2 June,
  // against the order of insertion above. C is deleted and must be missing from both the list and
  // the count.
  build().sql("UPDATE schedule_items SET position = 1, created_at = '2024-06-02' WHERE id = ?1", a);
  build().sql("UPDATE schedule_items SET position = 1, created_at = '2024-06-01' WHERE id = ?1", b);
  build().sql("UPDATE schedule_items SET deleted_at = 't' WHERE id = ?1", c);
  std::vector<std::string> ids;
  const Json snapshot = ok("schedule_get_snapshot");
  for (const Json& item : snapshot["items"]) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{b, a}));
  EXPECT_EQ(state::with_conn(states().app, [](db::Connection& conn) { return schedule::items::count_items(conn); }), 2);
}

TEST_F(ScheduleItems, WronglyTypedStoredValues) {
  const std::string id = build().schedule_item({.name = "A"});
  // SQLite keeps 2.5 as a real even in a column declared as an integer, and reading it back as a
  // whole number of days then fails.
  build().sql("UPDATE schedule_items SET duration_days = 2.5 WHERE id = ?1", id);
  // One item: a missing item; the whole list: the database error.
  EXPECT_EQ(err("schedule_rename_item", {{"id", id}, {"name", "B"}}), invalid("schedule item not found: " + id));
  EXPECT_EQ(err("schedule_get_snapshot")["tag"], "Sqlite");
  // Once the duration is whole again the item reads normally; position may be written as 2 and
  // still compares equal to 2.0.
  build().sql("UPDATE schedule_items SET duration_days = 3, position = 2 WHERE id = ?1", id);
  EXPECT_EQ(ok("schedule_rename_item", {{"id", id}, {"name", "B"}})["position"], 2.0);
}

}  // namespace
}  // namespace mosk::testing
