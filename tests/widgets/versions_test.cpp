/*
 * Checks the JSON of two widget snapshot commands and the rule that carries an active step over to
 * a changed step list. The snapshot tests write rows through builders, run the command with ok()
 * and compare the result, while the step rule is called directly on hand-made lists. The fixture
 * tests start from a seeded project and a fixed clock, so scheme counts include the seeded scheme
 * and the timestamp can be compared as text.
 */
#include <string>
#include <vector>

#include "records/snapshots.h"
#include "state/states.h"
#include "support/statement_trace.h"
#include "support/presentations_builders.h"
#include "widgets_fixture.h"

namespace mosk::testing {
namespace {

// Adds nothing to the fixture but a suite name. GoogleTest does not let TEST and TEST_F share a
// suite, so the plain table test below has a name of its own.
class WidgetVersions : public WidgetsTest {};

TEST_F(WidgetVersions, StepsFollowTheSetsLiveVersions) {
  auto b = build();
  const std::string set = presentation_set_row(b, "Set", 1);
  const std::string subject_id = presentation_subject_row(b, set, "Sofa", 1);
  const std::string v1 = presentation_version_row(b, set, "First", 1);
  const std::string v2 = presentation_version_row(b, set, "Second", 2);
  const std::string v3 = presentation_version_row(b, set, "Third", 3);
  const std::string gone = presentation_version_row(b, set, "Gone", 4);
  soft_delete_row(b, "presentation_versions", gone);
  // The cell of the third version is written before that of the first, so steps that followed cell
  // order would come out wrong.
  presentation_cell_row(b, subject_id, v3, "approved", "h3");
  presentation_cell_row(b, subject_id, v1, "draft", "h1");
  soft_delete_row(b, "presentation_cells", presentation_cell_row(b, subject_id, v2, "draft", "h2"));
  // This cell is live but its version is deleted, so it must not bring a fourth step back.
  presentation_cell_row(b, subject_id, gone, "draft", "hg");
  const Json snap = ok("widget_snapshot_versions", {{"subjectId", subject_id}});
  // Comparing the dumped text also pins the key order. The second version keeps its step with null
  // hash and status, because only its cell was deleted.
  EXPECT_EQ(snap.dump(),
            R"({"subjectId":")" + subject_id + R"(","snapshotAt":")" + kNow +
                R"(","snapshotData":{"subjectLabel":"Sofa","steps":[)"
                R"({"versionId":")" + v1 + R"(","versionLabel":"First","imageHash":"h1","status":"draft"},)"
                R"({"versionId":")" + v2 + R"(","versionLabel":"Second","imageHash":null,"status":null},)"
                R"({"versionId":")" + v3 + R"(","versionLabel":"Third","imageHash":"h3","status":"approved"}]},)"
                R"("activeIndex":0,"showStatus":false})");

  const std::string lonely = presentation_subject_row(b, presentation_set_row(b, "Empty", 2), "Lonely", 1);
  // A live subject whose set has no versions gives an empty list, whereas a deleted or unknown
  // subject gives null for the whole snapshot.
  EXPECT_EQ(ok("widget_snapshot_versions", {{"subjectId", lonely}})["snapshotData"]["steps"], Json::array());
  const std::string old = presentation_subject_row(b, set, "Old", 2);
  soft_delete_row(b, "presentation_subjects", old);
  EXPECT_EQ(ok("widget_snapshot_versions", {{"subjectId", old}}), nullptr);
  EXPECT_EQ(ok("widget_snapshot_versions", {{"subjectId", "nope"}}), nullptr);
}

TEST(WidgetVersionsKeepActiveStep, Table) {
  auto steps = [](std::vector<std::string> ids) {
    std::vector<records::VersionsWidgetStep> out;
    for (auto& id : ids) out.push_back({id, id, std::nullopt, std::nullopt});
    return out;
  };
  struct Case {
    std::vector<std::string> old_steps;
    int64_t old_index;
    std::vector<std::string> new_steps;
    int64_t want;
  };
  // With B active at 1, {C, B} gives 1 because B is found there. {A, C} has lost B, so index 1
  // stays, and {A} pulls it back to 0. Index 7 names no old step and is cut to the last new one,
  // 2.
  const std::vector<Case> cases = {
      {{"A", "B", "C"}, 1, {"C", "B"}, 1},  {{"A", "B", "C"}, 1, {"A", "C"}, 1}, {{"A", "B", "C"}, 1, {"A"}, 0},
      {{"A", "B", "C"}, 1, {}, 0},          {{"A", "B", "C"}, -3, {"A", "B"}, 0}, {{"A", "B"}, 7, {"A", "B", "C"}, 2},
      {{"A", "B", "C"}, 2, {"C", "A", "B"}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(records::follow_active_index(steps(c.old_steps), c.old_index, steps(c.new_steps)), c.want)
        << c.old_index << " over " << c.new_steps.size();
}

TEST_F(WidgetVersions, ProjectSummaryCounts) {
  auto b = build();
  b.sql("UPDATE project SET name = 'Villa'");
  const std::string bath = b.scheme("Bath", "Bath");
  b.scheme("Unused", "Attic");
  b.product("Roomless 1");
  b.product("Roomless 2");
  b.product("Empty room", "");  // counted as a product when shown, never as a room
  b.product("Bath tap", "Bath", bath);
  b.product("Bath sink", "Bath", bath);
  const std::string gone = b.product("Gone");
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", gone);
  auto summary = [&] { return ok("widget_snapshot_project_summary"); };

  // The seeded active presentation maps no room yet.
  EXPECT_EQ(summary().dump(), R"({"projectName":"Villa","productCount":2,"roomCount":0,"schemeCount":3,)"
                              R"("snapshotAt":")" + std::string(kNow) + R"("})");
  // Mapping the room adds the tap and the sink to the two roomless products, hence 4. The id is
  // read from the meta row that is deleted below, so this must come first.
  b.presentation_room(active_presentation(), "Bath", bath);
  EXPECT_EQ(summary()["productCount"], 4);
  EXPECT_EQ(summary()["roomCount"], 1);
  b.sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  EXPECT_EQ(summary()["productCount"], 2);
  b.sql("UPDATE project SET deleted_at = 'x'");
  EXPECT_EQ(summary()["projectName"], "");
  EXPECT_EQ(summary()["schemeCount"], 3);
}

TEST_F(WidgetVersions, ProjectSummaryCostsFourStatementsWhateverTheProjectHolds) {
  auto b = build();
  const std::string bath = b.scheme("Bath", "Bath");
  b.presentation_room(active_presentation(), "Bath", bath);
  // The explicit reference return type hands out the app's own connection, not a copy, so the
  // trace watches the one the command uses.
  db::Connection& conn = state::with_conn(states().app, [](db::Connection& c) -> db::Connection& { return c; });
  const auto statements_run = [&] {
    StatementTrace trace(conn);
    ok("widget_snapshot_project_summary");
    return trace.statements().size();
  };
  EXPECT_EQ(statements_run(), 4u);
  for (int i = 0; i < 20; ++i) {
    b.product("Tap " + std::to_string(i), "Bath", bath);
    b.product("Loose " + std::to_string(i));
  }
  b.scheme("Kitchen", "Kitchen");
  EXPECT_EQ(statements_run(), 4u);
  EXPECT_EQ(ok("widget_snapshot_project_summary")["productCount"], 40);
}

}  // namespace
}  // namespace mosk::testing
