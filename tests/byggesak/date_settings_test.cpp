// Case date settings: custom dates and hidden built-in dates.
#include <gtest/gtest.h>

#include "permit_test.h"

namespace mosk::testing {
namespace {

// Both helpers return only the answer's value, which is either the stored setting or the error, so
// a caller compares it without checking for success first.
class PermitDateSettings : public PermitTest {
 protected:
  // The value is Json because null is a valid argument: it clears the setting.
  Json set_value(const std::string& case_id, const char* category, Json value) {
    return call("byggesak_case_date_setting_set_value",
                {{"caseId", case_id}, {"categoryId", category}, {"dateValue", value}})
        .value;
  }
  Json set_hidden(const std::string& case_id, const char* category, bool hidden) {
    return call("byggesak_case_date_setting_set_hidden",
                {{"caseId", case_id}, {"categoryId", category}, {"hidden", hidden}})
        .value;
  }
};

TEST_F(PermitDateSettings, ValuesAreCheckedBeforeTheProject) {
  const std::string c = new_case();
  const std::string builtin_msg =
      "builtin date categories are set via byggesak_case_set_deadline_inputs, not this command";
  EXPECT_EQ(set_value(c, "permit_granted_date", "2024-01-01"), invalid(builtin_msg));
  // Even a clearing call is refused for a built-in category, so that check comes before null is
  // treated as a clear.
  EXPECT_EQ(set_value(c, "review_track", nullptr), invalid(builtin_msg));
  for (const char* bad : {"2024-02-30", "2024-03-01T10:00:00", "2024-3-1", " 2024-03-01"})
    EXPECT_EQ(set_value(c, "date-1", bad), invalid(std::string("date_value must be YYYY-MM-DD: ") + bad));
  // The bad dates above were refused for their format while signed out too. Only a valid date gets
  // as far as the sign-in check.
  EXPECT_EQ(set_value(c, "date-1", "2024-03-01"),
            invalid("cannot set a custom date category value while signed out: date-1"));
  EXPECT_EQ(set_hidden(c, "date-1", true), invalid("only builtin date categories can be hidden"));
  // Built-in ids are matched with case, so "Review_track" counts as custom.
  EXPECT_EQ(set_hidden(c, "Review_track", true), invalid("only builtin date categories can be hidden"));
  sign_in();
  for (const char* missing : {"date-x", "date-b", "date-2"})
    EXPECT_EQ(set_value(c, missing, "2024-03-01"), invalid(std::string("custom date category not found: ") + missing));
  EXPECT_EQ(ok("byggesak_case_date_settings_list", {{"caseId", c}}), Json::array());
}

TEST_F(PermitDateSettings, SetClearAndHideKeepEachOthersColumn) {
  const std::string c = new_case();
  sign_in();
  clock().set("2025-03-03T03:03:03Z");
  const std::string kNow = "2025-03-03T03:03:03+00:00";
  int64_t mark = last_log_id();
  Json set = set_value(c, "date-1", "2024-02-29");
  // Comparing the dumped text fixes the key order too. The clock was set with "Z", but the stamp
  // is written with "+00:00".
  EXPECT_EQ(set.dump(), R"({"case_id":")" + c +
                            R"(","category_id":"date-1","date_value":"2024-02-29","hidden":false,"updated_at":")" +
                            kNow + R"("})");
  // The logged row id is the case id; the category does not appear in the log row.
  EXPECT_EQ(log_rows(mark),
            (std::vector<LogRow>{{kNow, "byggesak_case_date_settings", c, "update", "date_value", {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  // No row exists for this category yet, so hiding creates one with a null date.
  Json hidden = set_hidden(c, "review_track", true);
  EXPECT_EQ(hidden["hidden"], true);
  EXPECT_TRUE(hidden["date_value"].is_null());
  EXPECT_EQ(*log_rows(mark).back().new_value, "true");
  // Hiding a category with a row keeps its value; a new value keeps the flag.
  build().sql("UPDATE byggesak_case_date_settings SET hidden = 1 WHERE category_id = 'date-1'");
  EXPECT_EQ(set_value(c, "date-1", "2024-03-01")["hidden"], true);
  Json shown = set_hidden(c, "review_track", false);
  EXPECT_EQ(shown["hidden"], false);
  EXPECT_EQ(ok("byggesak_case_date_settings_list", {{"caseId", c}}).size(), 2u);

  // Clearing needs neither the library nor a live category, and answers null.
  sign_out();
  // One second moves the stamp from 03:03:03 to 03:03:04, which shows that clearing touches the
  // project.
  clock().advance_ms(1000);
  mark = last_log_id();
  EXPECT_TRUE(set_value(c, "date-1", nullptr).is_null());
  // Clearing a category that has no row is also logged, hence two log rows below.
  EXPECT_TRUE(set_value(c, "never-set", nullptr).is_null());
  EXPECT_EQ(log_rows(mark).size(), 2u);
  EXPECT_EQ(meta("updated_at"), "2025-03-03T03:03:04+00:00");
  // Clearing removes the row instead of blanking its date, so the hidden flag of date-1 goes with
  // it. The row for review_track stays, although it now holds neither a date nor a set flag.
  EXPECT_EQ(column_of("SELECT category_id FROM byggesak_case_date_settings"), std::vector<std::string>{"review_track"});
}

TEST_F(PermitDateSettings, DeletedCaseRefusesWritesButStillLists) {
  const std::string c = new_case();
  set_hidden(c, "permit_granted_date", true);
  // The text 't' is no timestamp, yet the case counts as deleted.
  build().sql("UPDATE byggesak_cases SET deleted_at = 't' WHERE id = ?1", c);
  int64_t mark = last_log_id();
  EXPECT_EQ(set_hidden(c, "permit_granted_date", false), invalid("byggesak case not found: " + c));
  // Clearing skips the sign-in and category checks, but not the check for a live case.
  EXPECT_EQ(set_value(c, "date-1", nullptr), invalid("byggesak case not found: " + c));
  EXPECT_EQ(set_value("nope", "date-1", nullptr), invalid("byggesak case not found: nope"));
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(ok("byggesak_case_date_settings_list", {{"caseId", c}}).size(), 1u);
}

}  // namespace
}  // namespace mosk::testing
