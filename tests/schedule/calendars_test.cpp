// The default calendar, its work week and its exceptions.
#include <gtest/gtest.h>

#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace schedule_calendars_test {

// Checks the default calendar through the commands that create it, set its work week and add or
// remove dated exceptions. Tests create the calendar first, because its id is needed by the later
// calls. Results are compared with the command's return value, the snapshot and the change log,
// and refused input must leave no log rows.
constexpr const char* kNow = "2025-03-04T05:06:07+00:00";
// Differs from kNow so that rows written after the calendar was made can be told apart by their
// timestamps.
constexpr const char* kLater = "2025-03-05T00:00:00+00:00";

// Opens with no calendar present, so the first schedule_ensure_default_calendar call in a test
// does the insert.
class ScheduleCalendars : public ScheduleTest {
 protected:
  void SetUp() override { open_at(kNow); }
};

TEST_F(ScheduleCalendars, DefaultCalendarIsMadeOnceAndLogged) {
  Json cal = ok("schedule_ensure_default_calendar");
  const std::string id = cal["id"];
  // The work week is JSON text held in a string, Monday first, whereas the exceptions are a real
  // array.
  EXPECT_EQ(cal, (Json{{"id", id},
                       {"name", "Project calendar"},
                       {"work_week", "[true,true,true,true,true,false,false]"},
                       {"is_default", true},
                       {"exceptions", Json::array()},
                       {"created_at", kNow},
                       {"updated_at", kNow}}));
  EXPECT_EQ(
      log_rows(),
      (std::vector<LogRow>{{kNow, "calendars", id, "insert", std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  // One second later a repeated write would carry a new timestamp. The same calendar, a single log
  // row and an unchanged meta time show that the second call only reads.
  clock().advance_ms(1000);
  EXPECT_EQ(ok("schedule_ensure_default_calendar"), cal);
  EXPECT_EQ(log_rows().size(), 1u);
  EXPECT_EQ(meta("updated_at"), kNow);
}

TEST_F(ScheduleCalendars, WorkWeekMustBeSevenBooleansAndIsStoredAsSent) {
  const std::string id = ok("schedule_ensure_default_calendar")["id"];
  const int64_t before = last_log_id();
  // The cases are six entries, numbers in place of booleans, text after the array, eight entries,
  // a JSON string that merely contains an array, and no text.
  for (const char* week :
       {"[true,true,true,true,true,false]", "[1,1,1,1,1,0,0]", "[true,true,true,true,true,false,false] x",
        "[true,true,true,true,true,false,false,true]", "\"[true]\"", ""})
    EXPECT_EQ(err("schedule_set_work_week", {{"id", id}, {"workWeek", week}}),
              invalid("work_week must be a JSON array of 7 booleans (Mon..Sun)"))
        << week;
  // The week is valid here, so the call gets as far as looking up the calendar.
  EXPECT_EQ(err("schedule_set_work_week", {{"id", "nope"}, {"workWeek", "[true,true,true,true,true,true,false]"}}),
            invalid("calendar not found: nope"));
  EXPECT_TRUE(log_rows(before).empty());

  // Whitespace around and inside the array is valid JSON. The text is kept exactly as sent, both
  // in the calendar and in the log, and is not rewritten in the compact default form.
  const std::string spaced = " [true, true, true, true, false, false, false] ";
  Json cal = ok("schedule_set_work_week", {{"id", id}, {"workWeek", spaced}});
  EXPECT_EQ(cal["work_week"], spaced);
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{{kNow, "calendars", id, "update", "work_week", std::nullopt, spaced, "manual"}}));
  // A week without a working day is accepted.
  EXPECT_EQ(ok("schedule_set_work_week",
               {{"id", id}, {"workWeek", "[false,false,false,false,false,false,false]"}})["work_week"],
            "[false,false,false,false,false,false,false]");
}

TEST_F(ScheduleCalendars, ExceptionsAreAddedOnStrictDatesAndRemovedOnce) {
  const std::string cal = ok("schedule_ensure_default_calendar")["id"];
  const int64_t before = last_log_id();
  // Set after the calendar is made, so the exception rows carry kLater while the calendar should
  // still show kNow at the end.
  clock().set(kLater);
  // Covers a day that does not exist, a month without its leading zero, a date followed by a time,
  // and an empty string.
  for (const char* date : {"2025-02-30", "2025-5-17", "2025-05-17T00:00", ""})
    EXPECT_EQ(err("schedule_add_calendar_exception",
                  {{"calendarId", cal}, {"date", date}, {"working", false}, {"label", nullptr}}),
              invalid(std::string("date must be YYYY-MM-DD, got ") + date));
  EXPECT_EQ(err("schedule_add_calendar_exception",
                {{"calendarId", "nope"}, {"date", "2025-05-17"}, {"working", false}, {"label", nullptr}}),
            invalid("calendar not found: nope"));
  EXPECT_TRUE(log_rows(before).empty());

  Json holiday = ok("schedule_add_calendar_exception",
                    {{"calendarId", cal}, {"date", "2025-05-17"}, {"working", false}, {"label", "Constitution Day"}});
  // A second exception on the same date is accepted even though it says the opposite about
  // working; it neither replaces nor merges with the first.
  Json again = ok("schedule_add_calendar_exception",
                  {{"calendarId", cal}, {"date", "2025-05-17"}, {"working", true}, {"label", nullptr}});
  // Leaves the label out altogether, which gives the same null as sending nullptr.
  Json earlier =
      ok("schedule_add_calendar_exception", {{"calendarId", cal}, {"date", "2025-01-01"}, {"working", false}});
  EXPECT_EQ(holiday,
            (Json{{"id", holiday["id"]}, {"date", "2025-05-17"}, {"working", false}, {"label", "Constitution Day"}}));
  EXPECT_EQ(again["label"], nullptr);
  EXPECT_EQ(earlier["label"], nullptr);

  Json listed = ok("schedule_get_snapshot")["calendars"][0]["exceptions"];
  ASSERT_EQ(listed.size(), 3u);
  // Added last but listed first, so the list follows the date and not the order of insertion. The
  // two entries for 17 May are compared by date alone, leaving their mutual order open.
  EXPECT_EQ(listed[0], earlier);
  EXPECT_EQ(listed[1]["date"], "2025-05-17");
  EXPECT_EQ(listed[2]["date"], "2025-05-17");

  // Removal goes by exception id, so the other entry on the same date survives and two of the
  // three remain. Repeating it is an error, not a silent success.
  EXPECT_EQ(ok("schedule_remove_calendar_exception", {{"exceptionId", holiday["id"]}}), nullptr);
  EXPECT_EQ(err("schedule_remove_calendar_exception", {{"exceptionId", holiday["id"]}}),
            invalid("calendar exception not found: " + holiday["id"].get<std::string>()));
  EXPECT_EQ(ok("schedule_get_snapshot")["calendars"][0]["exceptions"].size(), 2u);

  auto rows = log_rows(before);
  // Three inserts and one delete; the refused second removal logs nothing. An insert records the
  // date as its new value, while a delete records no value.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (LogRow{kLater, "calendar_exceptions", holiday["id"], "insert", std::nullopt, std::nullopt,
                             "2025-05-17", "manual"}));
  EXPECT_EQ(rows[3], (LogRow{kLater, "calendar_exceptions", holiday["id"], "delete", std::nullopt, std::nullopt,
                             std::nullopt, "manual"}));
  // The calendar row itself is not touched by its exceptions.
  EXPECT_EQ(ok("schedule_ensure_default_calendar")["updated_at"], kNow);
}

}  // namespace
}  // namespace mosk::testing
