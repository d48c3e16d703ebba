// Capturing, renaming, activating and deleting baselines.
#include <gtest/gtest.h>

#include <map>

#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace schedule_baselines_test {

// Checks the baseline commands end to end: a command is called by name, then its effect is read
// back through the schedule snapshot, the change log and, for bars, the table itself. The
// fixture's clock stands still until a test sets it, so timestamps can be compared exactly. A test
// that sets up data with commands first notes the last log id, then looks only at the rows logged
// after it. The central rule is that at most one baseline is active, and that a refused command
// leaves that choice alone.
constexpr const char* kNow = "2025-01-06T09:00:00+00:00";

class ScheduleBaselines : public ScheduleTest {
 protected:
  // The data date is Monday 2025-01-06, the day on which items without a predecessor start in
  // these tests.
  void SetUp() override {
    open_at(kNow);
    build().sql("INSERT INTO meta (key, value) VALUES ('schedule_data_date', '2025-01-06')");
  }
  // Returns the value without requiring success, so a refused capture yields its error for
  // comparison with invalid(). A test expecting a baseline has to check the fields itself.
  Json capture(const std::string& name) { return call("schedule_capture_baseline", {{"name", name}}).value; }
  std::map<std::string, Json> active_bars() {
    std::map<std::string, Json> out;
    // The snapshot needs a name: looping over a member of a temporary would leave the loop with a
    // dangling reference.
    const Json snapshot = ok("schedule_get_snapshot");
    for (const Json& bar : snapshot["active_baseline_bars"]) out[bar["item_id"]] = bar;
    return out;
  }
  // Counts in the table because the snapshot carries bars for the active baseline alone, while
  // tests also ask about inactive and deleted ones.
  int64_t bar_count(const std::string& baseline_id) {
    int64_t n = 0;
    state::with_conn(states().app, [&](db::Connection& c) {
      n = c.query_int("SELECT COUNT(*) FROM schedule_baseline_bars WHERE baseline_id = ?1", baseline_id);
    });
    return n;
  }
};

TEST_F(ScheduleBaselines, CaptureStoresTheEarlyDatesOfEveryComputedItem) {
  const std::string phase = build().schedule_item({.name = "P", .duration_days = std::nullopt, .kind = "phase"});
  const std::string a = build().schedule_item({.name = "A", .duration_days = 5, .parent_id = phase});
  const std::string m =
      build().schedule_item({.name = "M", .duration_days = 0, .parent_id = phase, .kind = "milestone"});
  const std::string loose = build().schedule_item({.name = "L", .duration_days = std::nullopt});
  const std::string empty_phase = build().schedule_item({.name = "Q", .duration_days = std::nullopt, .kind = "phase"});
  build().schedule_link(a, m);

  // The padding is trimmed before storing, so "  Tender " comes back, and is logged, as "Tender".
  Json baseline = capture("  Tender ");
  const std::string id = baseline["id"];
  EXPECT_EQ(baseline, (Json{{"id", id},
                            {"name", "Tender"},
                            {"captured_at", kNow},
                            {"is_active", true},
                            {"created_at", kNow},
                            {"updated_at", kNow}}));
  // This is the whole log: one row for the baseline, with its name as the new value, and none for
  // the four bars or for the items made through build().
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kNow, "schedule_baselines", id, "insert", std::nullopt, std::nullopt,
                                              "Tender", "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  auto bars = active_bars();
  // Five items give four bars, as the phase with children gets none while the empty phase does.
  // Size and count must be checked before the lookups below, since operator[] on a map inserts a
  // null entry for a missing key.
  EXPECT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars.count(phase), 0u);
  EXPECT_EQ(bars[a], (Json{{"baseline_id", id},
                           {"item_id", a},
                           {"bl_start", "2025-01-06"},
                           {"bl_finish", "2025-01-10"},
                           {"bl_duration_days", 5}}));
  // A fills the five working days from Monday 6 to Friday 10 January. Its successor M moves past
  // the weekend to Monday 13, and with zero duration it starts and finishes on that day.
  EXPECT_EQ(bars[m]["bl_start"], "2025-01-13");
  EXPECT_EQ(bars[m]["bl_finish"], "2025-01-13");
  EXPECT_EQ(bars[m]["bl_duration_days"], 0);
  EXPECT_EQ(bars[loose]["bl_start"], "2025-01-06");
  // A missing duration stays null in the bar and is not turned into 0 or 1, yet the item still
  // gets a start on the data date.
  EXPECT_EQ(bars[loose]["bl_duration_days"], nullptr);
  EXPECT_EQ(bars[empty_phase]["bl_finish"], "2025-01-06");

  Json snapshot = ok("schedule_get_snapshot");
  EXPECT_EQ(snapshot["active_baseline_id"], id);
  EXPECT_EQ(snapshot["baselines"], Json::array({baseline}));
}

TEST_F(ScheduleBaselines, BlankNamesAreRefused) {
  // The last name ends in a no-break space, so trimming has to cover more than ASCII whitespace.
  for (const char* name : {"", " ", "\t\n\u00a0"}) {
    EXPECT_EQ(capture(name), invalid("baseline name must not be empty"));
    // No baseline "x" exists, yet the name error is reported, so the name is checked before the id
    // is looked up.
    EXPECT_EQ(err("schedule_rename_baseline", {{"id", "x"}, {"name", name}}),
              invalid("baseline name must not be empty"));
  }
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(ScheduleBaselines, OneActiveAtATime) {
  build().schedule_item({.name = "A"});
  const std::string first = capture("Plan")["id"];
  // Moving the clock shows which rows the second capture writes: the first baseline is switched
  // off and its updated_at moves to the new time.
  clock().set("2025-01-07T00:00:00Z");
  // Names need not be unique; the repeated "Plan" becomes a separate baseline with its own id.
  Json second = capture("Plan");
  EXPECT_NE(second["id"], first);
  Json snapshot = ok("schedule_get_snapshot");
  ASSERT_EQ(snapshot["baselines"].size(), 2u);
  EXPECT_EQ(snapshot["baselines"][0]["id"], first);
  EXPECT_EQ(snapshot["baselines"][0]["is_active"], false);
  EXPECT_EQ(snapshot["baselines"][0]["updated_at"], "2025-01-07T00:00:00+00:00");
  EXPECT_EQ(snapshot["baselines"][1]["is_active"], true);
  // Losing the active flag does not cost the first baseline its stored bar.
  EXPECT_EQ(bar_count(first), 1);

  const int64_t before = last_log_id();
  Json activated = ok("schedule_set_active_baseline", {{"id", first}});
  EXPECT_EQ(activated["is_active"], true);
  EXPECT_EQ(ok("schedule_get_snapshot")["active_baseline_id"], first);
  // Activating the active one again is still a logged change.
  ok("schedule_set_active_baseline", {{"id", first}});
  auto rows = log_rows(before);
  // Two activations give two rows. The first also switched the second baseline off, which is not
  // logged separately. The size is asserted because rows[1] is read next.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (LogRow{"2025-01-07T00:00:00+00:00", "schedule_baselines", first, "update", "is_active",
                             std::nullopt, "1", "manual"}));
}

TEST_F(ScheduleBaselines, CaptureOfAnEmptyScheduleHasNoBars) {
  Json baseline = capture("Empty");
  EXPECT_EQ(baseline["is_active"], true);
  EXPECT_TRUE(active_bars().empty());
}

TEST_F(ScheduleBaselines, FailedCaptureKeepsTheActiveOne) {
  const std::string a = build().schedule_item({.name = "A"});
  const std::string kept = capture("Kept")["id"];
  // Writes the far-off date straight into the table, so that the capture fails in the date
  // computation and not on its name.
  build().sql("UPDATE schedule_items SET planned_start = '2250-01-01' WHERE id = ?1", a);
  const int64_t before = last_log_id();
  EXPECT_EQ(capture("Too far"),
            invalid("schedule CPM: computed date is outside the working-day range Mosk can compute"));
  // The snapshot can still be read with that date in place. It shows that the failed capture
  // neither added a baseline nor cleared the active flag of the earlier one.
  Json snapshot = ok("schedule_get_snapshot");
  EXPECT_EQ(snapshot["active_baseline_id"], kept);
  EXPECT_EQ(snapshot["baselines"].size(), 1u);
  EXPECT_TRUE(log_rows(before).empty());
}

TEST_F(ScheduleBaselines, RenameKeepsFlagsAndBarsAndLogsEvenTheSameName) {
  build().schedule_item({.name = "A"});
  const std::string id = capture("Plan")["id"];
  clock().set("2025-01-07T00:00:00Z");
  const int64_t before = last_log_id();
  Json renamed = ok("schedule_rename_baseline", {{"id", id}, {"name", " Approved "}});
  EXPECT_EQ(renamed["name"], "Approved");
  EXPECT_EQ(renamed["is_active"], true);
  // The clock has moved on a day, so an unchanged captured_at and a new updated_at tell the
  // capture time apart from the last edit.
  EXPECT_EQ(renamed["captured_at"], kNow);
  EXPECT_EQ(renamed["updated_at"], "2025-01-07T00:00:00+00:00");
  // The stored name is already "Approved" after trimming, so this changes nothing but still adds
  // the second log row.
  ok("schedule_rename_baseline", {{"id", id}, {"name", "Approved"}});
  EXPECT_EQ(log_rows(before).size(), 2u);
  EXPECT_EQ(log_rows(before)[0].new_value, "Approved");
  EXPECT_EQ(bar_count(id), 1);
  EXPECT_EQ(err("schedule_rename_baseline", {{"id", "nope"}, {"name", "X"}}), invalid("baseline not found: nope"));
}

TEST_F(ScheduleBaselines, DeleteRemovesBarsAndLeavesNoneActive) {
  build().schedule_item({.name = "A"});
  const std::string older = capture("Older")["id"];
  const std::string active = capture("Active")["id"];
  const int64_t before = last_log_id();
  // Deletes the active baseline while an older one exists; the older one is not promoted, and the
  // active id becomes null.
  EXPECT_EQ(ok("schedule_delete_baseline", {{"id", active}}), nullptr);
  EXPECT_EQ(bar_count(active), 0);
  Json snapshot = ok("schedule_get_snapshot");
  EXPECT_EQ(snapshot["active_baseline_id"], nullptr);
  EXPECT_TRUE(snapshot["active_baseline_bars"].empty());
  ASSERT_EQ(snapshot["baselines"].size(), 1u);
  EXPECT_EQ(snapshot["baselines"][0]["id"], older);
  // The bars vanish with their baseline, but only the baseline's own deletion is logged.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kNow, "schedule_baselines", active, "delete", std::nullopt,
                                                    std::nullopt, std::nullopt, "manual"}}));

  // A deleted id and one that never existed get the same answer. Both list elements must be
  // std::string for the list type to be deduced.
  for (const std::string& id : {active, std::string("nope")}) {
    EXPECT_EQ(err("schedule_delete_baseline", {{"id", id}}), invalid("baseline not found: " + id));
    EXPECT_EQ(err("schedule_set_active_baseline", {{"id", id}}), invalid("baseline not found: " + id));
  }
  EXPECT_EQ(bar_count(older), 1);
  ok("schedule_set_active_baseline", {{"id", older}});
  // Activating a missing baseline must fail without first clearing the current flag, otherwise the
  // active id read next would be null and not the older one.
  EXPECT_EQ(err("schedule_set_active_baseline", {{"id", active}}), invalid("baseline not found: " + active));
  EXPECT_EQ(ok("schedule_get_snapshot")["active_baseline_id"], older);
}

}  // namespace
}  // namespace mosk::testing
