// Creating, updating and deleting links; the loop check on creation.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "schedule/schedule_fixture.h"

namespace mosk::testing {
namespace schedule_dependencies_test {

constexpr const char* kNow = "2025-01-06T09:00:00+00:00";
// The one refusal text for a failed check; it also appears when the computation fails for reasons
// other than a loop, as the bad-lag and calendar cases show.
constexpr const char* kLoop = "this link would create a circular dependency";

class ScheduleDependencies : public ScheduleTest {
 protected:
  // Items are inserted through the builder, which leaves no change-log rows, so the tests can
  // compare log_rows() in full.
  void SetUp() override {
    open_at(kNow);
    build().sql("INSERT INTO meta (key, value) VALUES ('schedule_data_date', '2025-01-06')");
    a = build().schedule_item({.name = "A"});
    b = build().schedule_item({.name = "B"});
    c = build().schedule_item({.name = "C"});
  }
  // Returns the reply's value whether the call succeeded or was refused, so a test can compare it
  // with invalid(...) or look for "id" to see that a row was made.
  Json create(const std::string& pred, const std::string& succ, const std::string& type = "FS", int64_t lag = 0,
              bool elapsed = false) {
    return call("schedule_create_dependency",
                {{"predId", pred}, {"succId", succ}, {"depType", type}, {"lagDays", lag}, {"lagElapsed", elapsed}})
        .value;
  }
  int64_t live_links() { return static_cast<int64_t>(ok("schedule_get_snapshot")["dependencies"].size()); }
  std::string a, b, c;
};

TEST_F(ScheduleDependencies, CreatedLinkIsReturnedAndLoggedWithItsStoredType) {
  Json link = create(a, b, "ss", -3, true);
  const std::string id = link["id"];
  EXPECT_EQ(link, (Json{{"id", id},
                        {"pred_id", a},
                        {"succ_id", b},
                        {"dep_type", "FS"},
                        {"lag_days", -3},
                        {"lag_elapsed", true},
                        {"created_at", kNow},
                        {"updated_at", kNow}}));
  // The create row names no field; its new value is the successor's id, not the type or lag.
  EXPECT_EQ(
      log_rows(),
      (std::vector<LogRow>{{kNow, "schedule_dependencies", id, "create", std::nullopt, std::nullopt, b, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);
  EXPECT_EQ(ok("schedule_get_snapshot")["dependencies"][0], link);
}

TEST_F(ScheduleDependencies, TypesAreStoredByTheCaseSensitiveRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"SS", "SS"}, {"FF", "FF"}, {"SF", "SF"}, {"FS", "FS"},  {"ss", "FS"},
      {"Sf", "FS"}, {"", "FS"},   {"XX", "FS"}, {"SS ", "FS"}, {"start-to-start", "FS"}};
  // Each round adds one more A-to-B link and then updates it with the same text, so both commands
  // are held to the same fallback; the ten creations give the ten live links counted at the end.
  for (const auto& [requested, stored] : cases) {
    Json link = create(a, b, requested);
    EXPECT_EQ(link["dep_type"], stored) << requested;
    EXPECT_EQ(ok("schedule_update_dependency",
                 {{"id", link["id"]}, {"depType", requested}, {"lagDays", 1}, {"lagElapsed", false}})["dep_type"],
              stored);
  }
  // Parallel links between the same items are separate rows.
  EXPECT_EQ(live_links(), 10);
}

TEST_F(ScheduleDependencies, RefusalsLeaveNoRowAndNoLog) {
  // The same unknown id on both sides shows that the self-link test comes before the lookup; two
  // different unknown ids, below, show that the predecessor is looked up first.
  EXPECT_EQ(create("ghost", "ghost"), invalid("a dependency cannot link an item to itself"));
  EXPECT_EQ(create(a, a), invalid("a dependency cannot link an item to itself"));
  EXPECT_EQ(create("p?", "s?"), invalid("schedule item not found: p?"));
  EXPECT_EQ(create(a, "s?"), invalid("schedule item not found: s?"));
  build().sql("UPDATE schedule_items SET deleted_at = 't' WHERE id = ?1", c);
  EXPECT_EQ(create(c, a), invalid("schedule item not found: " + c));
  EXPECT_EQ(live_links(), 0);
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(ScheduleDependencies, LoopsAreRefused) {
  create(a, b);
  EXPECT_EQ(create(b, a), invalid(kLoop));
  create(b, c);
  // With A to B to C stored, C to A closes the circle whatever its type and lag; A to C, further
  // down, runs the same way as the path and is accepted.
  EXPECT_EQ(create(c, a, "SS", 5), invalid(kLoop));
  EXPECT_EQ(live_links(), 2);
  EXPECT_EQ(log_rows().size(), 2u);
  EXPECT_EQ(create(a, c)["pred_id"], a);
}

TEST_F(ScheduleDependencies, OnlyLiveLinksAndItemsCloseALoop) {
  const std::string d = build().schedule_item({.name = "D"});
  const std::string ab = create(a, b)["id"];
  create(b, c);
  create(c, d);
  EXPECT_EQ(create(d, a), invalid(kLoop));
  EXPECT_EQ(create(d, b), invalid(kLoop));
  // A deleted link breaks the way back; so does a deleted item on it.
  ok("schedule_delete_dependency", {{"id", ab}});
  // With A to B gone nothing leads from A back to D, but B to C to D still stands, so D to B stays
  // refused until C is deleted.
  EXPECT_TRUE(create(d, a).contains("id"));
  EXPECT_EQ(create(d, b), invalid(kLoop));
  build().sql("UPDATE schedule_items SET deleted_at = 't' WHERE id = ?1", c);
  EXPECT_TRUE(create(d, b).contains("id"));
  // B to C and C to D still count although C is deleted, together with the two new links; marking
  // an item deleted by SQL leaves its links live.
  EXPECT_EQ(live_links(), 4);
}

TEST_F(ScheduleDependencies, LinksToSummaryItemsTakeNoPartInTheLoopCheck) {
  const std::string phase = build().schedule_item({.name = "P", .duration_days = std::nullopt, .kind = "phase"});
  const std::string child = build().schedule_item({.name = "X", .parent_id = phase});
  // Taken together these two links form a circle between the phase and its child, which would be
  // refused between plain items.
  EXPECT_TRUE(create(phase, child).contains("id"));
  EXPECT_TRUE(create(child, phase).contains("id"));
  EXPECT_EQ(live_links(), 2);
}

TEST_F(ScheduleDependencies, UpdateRunsNoComputationSoABadLagBlocksLaterCreations) {
  const std::string id = create(a, b)["id"];
  clock().set("2025-01-07T00:00:00Z");
  const int64_t before = last_log_id();
  // A lag of 60,000 working days pushes B beyond the range that can be computed.
  Json updated =
      ok("schedule_update_dependency", {{"id", id}, {"depType", "SF"}, {"lagDays", 60000}, {"lagElapsed", true}});
  EXPECT_EQ(updated["dep_type"], "SF");
  EXPECT_EQ(updated["lag_days"], 60000);
  EXPECT_EQ(updated["lag_elapsed"], true);
  EXPECT_EQ(updated["created_at"], kNow);
  EXPECT_EQ(updated["updated_at"], "2025-01-07T00:00:00+00:00");
  // One row is logged for the update, under "type" with no old value; the changed lag and elapsed
  // flag leave no trace in it.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-01-07T00:00:00+00:00", "schedule_dependencies", id, "update",
                                                    "type", std::nullopt, "SF", "manual"}}));
  EXPECT_EQ(err("schedule_compute")["message"],
            "invalid input: schedule CPM: computed date is outside the working-day range Mosk can compute");
  // Every creation is refused until the lag is mended.
  EXPECT_EQ(create(a, c), invalid(kLoop));
  ok("schedule_update_dependency", {{"id", id}, {"depType", "FS"}, {"lagDays", 0}, {"lagElapsed", false}});
  EXPECT_TRUE(create(a, c).contains("id"));
}

// A new link is taken exactly when the schedule still computes with it in
// place; whatever makes the computation fail refuses it under one message.
struct LinkCase {
  const char* name;
  std::vector<std::pair<int, int>> stored;  // links already in the file, by item number (A = 0)
  const char* sql;                          // run on the file before the link is made
  int pred, succ;
  int64_t lag;
  bool refused;
};
// gtest prints a parameter through this function when it finds it; otherwise it would fall back to
// dumping the struct's bytes.
void PrintTo(const LinkCase& k, std::ostream* os) { *os << k.name; }

class ScheduleLoopCheck : public ScheduleDependencies, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ScheduleLoopCheck, RefusesEveryLinkTheComputationFailsWith) {
  const LinkCase& k = GetParam();
  const std::string items[] = {a, b, c};
  // Stored through the builder because the create command would refuse the second link of a case
  // that starts with a loop.
  for (const auto& [p, s] : k.stored) build().schedule_link(items[p], items[s]);
  if (*k.sql) build().sql(k.sql);
  // Counted straight from the table: the snapshot cannot read every file here.
  auto rows = [&] { return build().select("SELECT id FROM schedule_dependencies").size(); };
  const size_t before = rows();
  Json link = create(items[k.pred], items[k.succ], "FS", k.lag);
  if (k.refused) {
    EXPECT_EQ(link, invalid(kLoop));
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(log_rows().empty());
  } else {
    EXPECT_EQ(link["succ_id"], items[k.succ]);
    EXPECT_EQ(rows(), before + 1);
    EXPECT_EQ(log_rows().size(), 1u);
  }
}

// FileAlreadyHoldsALoop adds A to B, which is not part of the circle between B and C, and is
// refused all the same. gtest builds test names from the lambda's result, so each name must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleLoopCheck,
    ::testing::Values(LinkCase{"PlainLink", {{0, 1}}, "", 1, 2, 0, false},
                      LinkCase{"ClosesALoop", {{0, 1}, {1, 2}}, "", 2, 0, 0, true},
                      LinkCase{"PushesADateOutOfRange", {}, "", 0, 1, 60'000, true},
                      LinkCase{"FileAlreadyHoldsALoop", {{1, 2}, {2, 1}}, "", 0, 1, 0, true},
                      LinkCase{"UnreadableDuration", {}, "UPDATE schedule_items SET duration_days = 'many'", 0, 1, 0,
                               true},
                      LinkCase{"CalendarWithoutWorkingDays", {},
                               "INSERT INTO calendars (id, name, work_week, is_default, created_at, updated_at) "
                               "VALUES ('none', 'None', '[false,false,false,false,false,false,false]', 1, 't', 't')",
                               0, 1, 0, true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(ScheduleDependencies, DeleteIsFinal) {
  const std::string id = create(a, b)["id"];
  // Marks the end of the log so far, so the comparison below sees the delete row alone and also
  // proves that the two refused calls logged nothing.
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("schedule_delete_dependency", {{"id", id}}), nullptr);
  EXPECT_EQ(err("schedule_delete_dependency", {{"id", id}}), invalid("dependency not found: " + id));
  EXPECT_EQ(err("schedule_update_dependency", {{"id", id}, {"depType", "FS"}, {"lagDays", 0}, {"lagElapsed", false}}),
            invalid("dependency not found: " + id));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kNow, "schedule_dependencies", id, "delete", std::nullopt,
                                                    std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(live_links(), 0);
  // With the link gone, the reverse one closes no loop.
  EXPECT_TRUE(create(b, a).contains("id"));
}

TEST_F(ScheduleDependencies, ArgumentsAreTypedAndRequired) {
  // A refused argument comes back as a plain string, not as an error object, hence the type check
  // before the prefix comparison.
  Json fraction = call("schedule_create_dependency",
                       {{"predId", a}, {"succId", b}, {"depType", "FS"}, {"lagDays", 1.5}, {"lagElapsed", false}})
                      .value;
  ASSERT_TRUE(fraction.is_string());
  EXPECT_EQ(fraction.get<std::string>().rfind("invalid args `lagDays` for command `schedule_create_dependency`", 0),
            0u);
  // The id "x" matches no dependency, yet the reply is about the missing argument: arguments are
  // read before the row is looked up.
  Json missing = call("schedule_update_dependency", {{"id", "x"}, {"depType", "FS"}, {"lagDays", 1}}).value;
  ASSERT_TRUE(missing.is_string());
  EXPECT_EQ(missing.get<std::string>().rfind("invalid args `lagElapsed`", 0), 0u);
}

}  // namespace
}  // namespace mosk::testing
