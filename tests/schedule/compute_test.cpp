// The computation over the stored schedule: the input it builds (anchor,
// calendar, activities, links) and how its failures are answered.
#include <gtest/gtest.h>

#include <map>

#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace {

using Spec = ProjectBuilder::ScheduleItemSpec;

// Stores small schedules through the builder, runs schedule_compute and compares dates worked out
// by hand. The clock stands at Wednesday 2025-01-08, which matters only where neither a data date
// nor a planned start is given.
class ScheduleCompute : public ScheduleTest {
 protected:
  void SetUp() override { open_at("2025-01-08T12:00:00Z"); }
  // Writes the meta row directly, so a test can store texts that are not dates. A later call
  // replaces the earlier value.
  void data_date(const std::string& d) {
    build().sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('schedule_data_date', ?1)", d);
  }
  // Rows by id.
  std::map<std::string, Json> rows(const Json& computed) {
    // Looking up a missing id with [] adds a null Json, so a check on its fields fails instead of
    // crashing. To test that a row is absent, use count.
    std::map<std::string, Json> out;
    for (const Json& row : computed["items"]) out[row["id"]] = row;
    return out;
  }
};

// A takes Monday 6 to Friday 10 January, so B and C both start on Monday 13. B needs three days
// and ends on the 15th; C needs two, ends on the 14th and so has one day of float.
TEST_F(ScheduleCompute, ChainOnTheDataDate) {
  data_date("2025-01-06");
  const std::string a = build().schedule_item({.name = "A", .duration_days = 5});
  const std::string b = build().schedule_item({.name = "B", .duration_days = 3});
  const std::string c = build().schedule_item({.name = "C", .duration_days = 2});
  build().schedule_link(a, b);
  build().schedule_link(a, c);
  Json out = ok("schedule_compute");
  EXPECT_EQ(out["project_start"], "2025-01-06");
  EXPECT_EQ(out["project_finish"], "2025-01-15");
  ASSERT_EQ(out["items"].size(), 3u);
  // Comparing the whole row also fixes its set of fields: a new or a missing one fails here.
  EXPECT_EQ(out["items"][0], (Json{{"id", a},
                                   {"early_start", "2025-01-06"},
                                   {"early_finish", "2025-01-10"},
                                   {"late_start", "2025-01-06"},
                                   {"late_finish", "2025-01-10"},
                                   {"total_float", 0},
                                   {"free_float", 0},
                                   {"is_critical", true},
                                   {"is_near_critical", false},
                                   {"on_longest_path", true}}));
  auto r = rows(out);
  EXPECT_EQ(r[b]["early_start"], "2025-01-13");
  EXPECT_EQ(r[b]["early_finish"], "2025-01-15");
  EXPECT_EQ(r[c]["total_float"], 1);
  EXPECT_EQ(r[c]["free_float"], 1);
  EXPECT_EQ(r[c]["is_near_critical"], true);
  EXPECT_EQ(r[c]["on_longest_path"], false);
}

TEST_F(ScheduleCompute, AnchorIsTheDataDateThenTheEarliestPlannedStartThenTodayInUtc) {
  // No items and nothing stored: today (UTC) is the start.
  clock().set("2025-01-10T23:30:00-05:00");  // Saturday 2025-01-11 in UTC
  Json empty = ok("schedule_compute");
  // The start is the anchor as it stands, here a Saturday, while the finish is the first working
  // day from it, Monday 13 January.
  EXPECT_EQ(empty, (Json{{"items", Json::array()}, {"project_start", "2025-01-11"}, {"project_finish", "2025-01-13"}}));

  // The earliest readable planned start of any item, summary items included
  // and stored texts read leniently; unreadable ones do not count.
  const std::string phase =
      build().schedule_item({.name = "P", .duration_days = std::nullopt, .kind = "phase", .planned_start = "2025-1-7"});
  const std::string a =
      build().schedule_item({.name = "A", .duration_days = 1, .parent_id = phase, .planned_start = "2025-01-09T08:00"});
  build().schedule_item({.name = "B", .duration_days = 1, .planned_start = "soon"});
  Json out = ok("schedule_compute");
  // P gets no row, as it has a child, yet its planned start is the earliest and sets the anchor. A
  // is still held to its own date, the 9th, two days later.
  EXPECT_EQ(out["project_start"], "2025-01-07");
  EXPECT_EQ(rows(out)[a]["early_start"], "2025-01-09");

  // A readable data date wins; an unreadable one falls through.
  data_date("2025-01-04");
  // The 4th is a Saturday and is given back unchanged, as the start is not moved to a working day.
  EXPECT_EQ(ok("schedule_compute")["project_start"], "2025-01-04");
  data_date("2025-01-06T00:00:00");
  EXPECT_EQ(ok("schedule_compute")["project_start"], "2025-01-06");
  data_date("someday");
  EXPECT_EQ(ok("schedule_compute")["project_start"], "2025-01-07");
  build().sql("UPDATE meta SET value = X'37' WHERE key = 'schedule_data_date'");  // a blob, not text
  // A value that is not text fails the command; it does not fall through to the planned starts as
  // "someday" does.
  EXPECT_EQ(err("schedule_compute")["tag"], "Sqlite");
}

TEST_F(ScheduleCompute, SummaryItemsGetNoRowAndTheirLinksAreDropped) {
  data_date("2025-01-06");
  // P becomes a summary because A names it as its parent. Q below has the same kind but no child,
  // so it stays an activity of zero days.
  const std::string phase = build().schedule_item({.name = "P", .duration_days = std::nullopt, .kind = "phase"});
  const std::string a = build().schedule_item({.name = "A", .duration_days = 5, .parent_id = phase});
  const std::string empty_phase = build().schedule_item({.name = "Q", .duration_days = std::nullopt, .kind = "phase"});
  const std::string m = build().schedule_item({.name = "M", .duration_days = 0, .kind = "milestone"});
  const std::string gone = build().schedule_item({.name = "G", .duration_days = 50});
  build().sql("UPDATE schedule_items SET deleted_at = 't' WHERE id = ?1", gone);
  build().schedule_link(phase, a);
  build().schedule_link(a, phase);  // a loop through the summary: left out
  build().schedule_link(m, gone);   // a deleted item: left out
  // Q starts on Monday the 6th and three working days of lag put A on Thursday the 9th. Since Q is
  // an activity, this link counts, unlike the two with P.
  build().schedule_link(empty_phase, a, "SS", 3);
  Json out = ok("schedule_compute");
  auto r = rows(out);
  // Q, A and M remain; the summary and the deleted item have no row.
  EXPECT_EQ(r.size(), 3u);
  EXPECT_EQ(r.count(phase), 0u);
  EXPECT_EQ(r[empty_phase]["early_start"], "2025-01-06");
  // An activity without a duration starts and finishes on the same day.
  EXPECT_EQ(r[empty_phase]["early_finish"], "2025-01-06");
  EXPECT_EQ(r[a]["early_start"], "2025-01-09");
  EXPECT_EQ(r[m]["early_finish"], "2025-01-06");
}

TEST_F(ScheduleCompute, StoredConstraintAndLinkTextsAreReadExactly) {
  data_date("2025-01-06");
  const std::string a = build().schedule_item({.name = "A", .duration_days = 5});
  const std::string b = build().schedule_item({.name = "B", .duration_days = 3});
  const std::string c = build().schedule_item({.name = "C", .duration_days = 3});
  const std::string d = build().schedule_item({.name = "D", .duration_days = 3});
  // Read as start-to-start, B could begin on the 6th with A. As finish-to-start it waits for A's
  // end on Friday the 10th and begins on Monday the 13th.
  const std::string link = build().schedule_link(a, b, "ss", 0);  // not "SS": finish-to-start
  build().sql("UPDATE schedule_dependencies SET lag_elapsed = 1 WHERE id = ?1", link);
  // C must finish no earlier than A, on the 10th, and with three days it therefore starts on
  // Wednesday the 8th.
  build().schedule_link(a, c, "FF", 0);
  // Neither 'snet' in small letters nor 'ASAP' applies its date; either would otherwise move its
  // item to February.
  build().sql("UPDATE schedule_items SET constraint_type = 'snet', constraint_date = '2025-02-03' WHERE id = ?1", b);
  build().sql("UPDATE schedule_items SET constraint_type = 'ASAP', constraint_date = '2025-02-03' WHERE id = ?1", c);
  // The date is read although its month has one digit. It falls on a Saturday, so D starts on
  // Monday the 20th, and the fixed start leaves it no float.
  build().sql("UPDATE schedule_items SET constraint_type = 'MSO', constraint_date = '2025-1-18' WHERE id = ?1", d);
  auto r = rows(ok("schedule_compute"));
  EXPECT_EQ(r[b]["early_start"], "2025-01-13");
  EXPECT_EQ(r[c]["early_start"], "2025-01-08");
  EXPECT_EQ(r[c]["early_finish"], "2025-01-10");
  EXPECT_EQ(r[d]["early_start"], "2025-01-20");
  EXPECT_EQ(r[d]["total_float"], 0);
}

TEST_F(ScheduleCompute, DefaultCalendarWithItsExceptions) {
  data_date("2025-01-06");
  const std::string cal = ok("schedule_ensure_default_calendar")["id"];
  const std::string a = build().schedule_item({.name = "A", .duration_days = 3});
  // An unreadable week is Monday to Friday; the exceptions still count, read
  // by their first ten characters, unreadable ones skipped.
  build().sql("UPDATE calendars SET work_week = 'weekdays' WHERE id = ?1", cal);
  build().sql(
      "INSERT INTO calendar_exceptions (id, calendar_id, date, working, created_at, updated_at) VALUES "
      "('e1', ?1, '2025-01-07T00:00', 0, 't', 't'), ('e2', ?1, 'soon', 0, 't', 't'), "
      "('e3', ?1, '2025-01-08', 0, 't', 't')",
      cal);
  build().sql("UPDATE calendar_exceptions SET deleted_at = 't' WHERE id = 'e3'");
  // The 7th is off, so the three days are the 6th, 8th and 9th. Had the deleted exception for the
  // 8th counted, the finish would be the 10th.
  EXPECT_EQ(rows(ok("schedule_compute"))[a]["early_finish"], "2025-01-09");

  // A readable week takes the place of the fallback but leaves the stored exceptions in force, so
  // the 7th stays off and the finish does not move.
  ok("schedule_set_work_week", {{"id", cal}, {"workWeek", "[true,true,true,true,true,true,false]"}});
  EXPECT_EQ(rows(ok("schedule_compute"))[a]["early_finish"], "2025-01-09");
  // With the 6th off as well, the three days are the 8th, 9th and 10th.
  ok("schedule_add_calendar_exception", {{"calendarId", cal}, {"date", "2025-01-06"}, {"working", false}});
  EXPECT_EQ(rows(ok("schedule_compute"))[a]["early_finish"], "2025-01-10");
}

TEST_F(ScheduleCompute, EngineFailuresAreInvalidWithTheirMessage) {
  data_date("2025-01-06");
  const std::string a = build().schedule_item({.name = "A"});
  const std::string b = build().schedule_item({.name = "B"});
  const std::string c = build().schedule_item({.name = "C"});
  build().schedule_link(a, b);
  build().schedule_link(b, a);
  // C is not on the loop, but it can only follow it, so the message names C too.
  build().schedule_link(b, c);
  EXPECT_EQ(err("schedule_compute"), invalid("schedule CPM: cyclic dependency detected involving items: [\"" + a +
                                             "\", \"" + b + "\", \"" + c + "\"]"));
  // The loop has to go first, or its message would be given again in place of the next one.
  build().sql("DELETE FROM schedule_dependencies");

  // A planned start two centuries ahead of the data date cannot be computed.
  build().sql("UPDATE schedule_items SET planned_start = '2250-01-01' WHERE id = ?1", c);
  EXPECT_EQ(err("schedule_compute"),
            invalid("schedule CPM: computed date is outside the working-day range Mosk can compute"));
  // Without a data date that start is the anchor, and it computes.
  build().sql("DELETE FROM meta WHERE key = 'schedule_data_date'");
  build().sql("UPDATE schedule_items SET planned_start = NULL WHERE id <> ?1", c);
  EXPECT_EQ(ok("schedule_compute")["project_start"], "2250-01-01");

  // A week without a working day.
  data_date("2025-01-06");
  // C's start in 2250 must go, so that the empty week is the only thing left to fail.
  build().sql("UPDATE schedule_items SET planned_start = NULL");
  const std::string cal = ok("schedule_ensure_default_calendar")["id"];
  ok("schedule_set_work_week", {{"id", cal}, {"workWeek", "[false,false,false,false,false,false,false]"}});
  EXPECT_EQ(err("schedule_compute"),
            invalid("schedule CPM: the working-day calendar has no working day on or after 2025-01-06"));
}

TEST_F(ScheduleCompute, WritesNothing) {
  // The planned start serves as the anchor here, which lets the test show that the anchor is not
  // stored as the data date.
  build().schedule_item({.name = "A", .planned_start = "2025-01-06"});
  // Taken after the item is built, so only a change made by the computation could make the later
  // comparison fail.
  const auto stamp = meta("updated_at");
  ok("schedule_compute");
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_EQ(meta("schedule_data_date"), std::nullopt);
  EXPECT_EQ(ok("schedule_get_snapshot")["items"][0]["updated_at"], std::string(ProjectBuilder::kBuiltAt));
}

}  // namespace
}  // namespace mosk::testing
