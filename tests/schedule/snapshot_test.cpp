// The schedule snapshot: every stored part in one read, the task-link counts
// and the permit-case state.
#include <gtest/gtest.h>

#include <map>

#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace {

class ScheduleSnapshot : public ScheduleTest {
 protected:
  // Only the seeded project is opened here; the clock stays as the harness left it, so a test that
  // depends on the day sets it itself.
  void SetUp() override { open_seeded(); }
};

// The keys are gathered in the order the object lists them and compared as a vector, so a
// reordered key fails as well as a missing one. A part with nothing stored is an empty array and
// an unset single value is null; the key is there in both cases.
TEST_F(ScheduleSnapshot, NewProjectHasAnEmptySchedule) {
  Json s = ok("schedule_get_snapshot");
  std::vector<std::string> keys;
  for (auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "dependencies", "calendars", "data_date", "active_baseline_id",
                                            "baselines", "active_baseline_bars", "task_links", "permit_case_state"}));
  EXPECT_EQ(s, (Json{{"items", Json::array()},
                     {"dependencies", Json::array()},
                     {"calendars", Json::array()},
                     {"data_date", nullptr},
                     {"active_baseline_id", nullptr},
                     {"baselines", Json::array()},
                     {"active_baseline_bars", Json::array()},
                     {"task_links", Json::array()},
                     {"permit_case_state", nullptr}}));
}

// Insertion order and age alone would both give the wrong answer: the default calendar is inserted
// last and has the newest created_at, 2024-03-01, yet must come first. The others follow by
// created_at, January before February, and the soft-deleted one is left out although it is the
// oldest.
TEST_F(ScheduleSnapshot, DefaultCalendarComesFirstThenTheOldest) {
  build().sql(
      "INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) VALUES "
      "('old', 'Old', '[]', 0, '2024-01-01', '2024-01-01'), "
      "('gone', 'Gone', '[]', 0, '2023-01-01', '2023-01-01'), "
      "('mid', 'Mid', '[]', 0, '2024-02-01', '2024-02-01'), "
      "('def', 'Default', '[]', 1, '2024-03-01', '2024-03-01')");
  build().sql("UPDATE calendars SET deleted_at = 't' WHERE id = 'gone'");
  std::vector<std::string> ids;
  const Json snapshot = ok("schedule_get_snapshot");
  for (const Json& c : snapshot["calendars"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"def", "old", "mid"}));
}

// A gets four tasks and loses a done one to deletion, which leaves total 3 and done 2. B has one
// open task, hence 1 and 0. C has no task and gets no entry at all, so two entries are expected
// for three items.
TEST_F(ScheduleSnapshot, TaskLinksCountLiveTasksWhateverTheirList) {
  const std::string a = build().schedule_item({.name = "A"});
  const std::string b = build().schedule_item({.name = "B"});
  build().schedule_item({.name = "C"});
  build().sql("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('site', 'Site', 't', 't')");
  const std::string list_id = "site";
  build().linked_task(a, true, list_id);
  build().linked_task(a, true, list_id);
  build().linked_task(a, false, list_id);
  const std::string deleted = build().linked_task(a, true, list_id);
  build().sql("UPDATE tasks SET deleted_at = 't' WHERE id = ?1", deleted);
  const std::string orphan = build().linked_task(b, false);
  // Only the list is soft-deleted. The task row stays live, and that alone decides whether it
  // counts.
  build().sql("UPDATE task_lists SET deleted_at = 't' WHERE id = (SELECT list_id FROM tasks WHERE id = ?1)", orphan);

  Json links = ok("schedule_get_snapshot")["task_links"];
  std::map<std::string, Json> by_item;
  for (const Json& l : links) by_item[l["item_id"]] = l;
  EXPECT_EQ(by_item.size(), 2u);
  EXPECT_EQ(by_item[a], (Json{{"item_id", a}, {"total", 3}, {"done", 2}}));
  EXPECT_EQ(by_item[b], (Json{{"item_id", b}, {"total", 1}, {"done", 0}}));
}

TEST_F(ScheduleSnapshot, PermitStateOnlyForASingleLiveCase) {
  EXPECT_EQ(ok("schedule_get_snapshot")["permit_case_state"], nullptr);
  const std::string first = build().permit_case("2024-02-29");
  // The header's deadline: a permit granted on 29 February lapses three years on, on 28 February.
  EXPECT_EQ(
      ok("schedule_get_snapshot")["permit_case_state"],
      (Json{{"granted_date", "2024-02-29"},
            {"next_deadline",
             {{"source", "permit_lapse"}, {"framing", "obligation"}, {"date", "2027-02-28"}, {"certainty", "firm"}}}}));
  // A second live case makes the state ambiguous, so it goes back to null, just as with no case.
  const std::string second = build().permit_case();
  EXPECT_EQ(ok("schedule_get_snapshot")["permit_case_state"], nullptr);
  // One live case is left again. It has no grant date and no deadline, so the answer is an object
  // with null fields, not the plain null used when there is no single case.
  build().sql("UPDATE byggesak_cases SET deleted_at = 't' WHERE id = ?1", first);
  EXPECT_EQ(ok("schedule_get_snapshot")["permit_case_state"],
            (Json{{"granted_date", nullptr}, {"next_deadline", nullptr}}));
  // The deadline is computed for the injected clock's day.
  build().sql("UPDATE byggesak_cases SET neighbor_notice_sent_date = '2024-01-01' WHERE id = ?1", second);
  // Only the clock moves between the two reads. The deadline lies 14 days after the stored notice
  // date and is still reported long after it has passed; by 2025-01-02 its certainty has turned
  // stale.
  clock().set("2024-12-30T12:00:00Z");
  EXPECT_EQ(ok("schedule_get_snapshot")["permit_case_state"]["next_deadline"]["date"], "2024-01-15");
  clock().set("2025-01-02T12:00:00Z");
  EXPECT_EQ(ok("schedule_get_snapshot")["permit_case_state"]["next_deadline"]["certainty"], "stale");
}

TEST_F(ScheduleSnapshot, ReadsStoredDataWithoutComputing) {
  const std::string a = build().schedule_item({.name = "A"});
  const std::string b = build().schedule_item({.name = "B"});
  const std::string ab = build().schedule_link(a, b, "SS", 2);
  build().schedule_link(b, a);  // a loop: the computation would fail
  const std::string gone = build().schedule_link(a, b);
  build().sql("UPDATE schedule_dependencies SET deleted_at = 't' WHERE id = ?1", gone);
  // The date is not zero-padded, which shows that the snapshot hands back the stored text without
  // parsing or normalising it.
  build().sql("INSERT INTO meta (key, value) VALUES ('schedule_data_date', '2025-3-5')");
  const auto stamp = meta("updated_at");

  Json s = ok("schedule_get_snapshot");
  EXPECT_EQ(s["data_date"], "2025-3-5");
  // The size is asserted, not just expected, because the next lines index into the list. The
  // soft-deleted third link must not be counted.
  ASSERT_EQ(s["dependencies"].size(), 2u);
  // Both links share one created_at: their order is not defined.
  const Json& first = s["dependencies"][0]["id"] == ab ? s["dependencies"][0] : s["dependencies"][1];
  EXPECT_EQ(first["id"], ab);
  EXPECT_EQ(first["dep_type"], "SS");
  EXPECT_EQ(first["lag_days"], 2);
  EXPECT_EQ(s["items"].size(), 2u);
  // The same stored data that the snapshot returned is refused by the computation.
  EXPECT_EQ(err("schedule_compute")["tag"], "Invalid");
  // The builder's own writes leave no log rows, so a row here would have to come from the snapshot
  // or the refused computation.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), stamp);
}

}  // namespace
}  // namespace mosk::testing
