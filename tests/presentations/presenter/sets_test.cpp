// Presentation sets: creation order, renames, and the delete that takes the
// set's grid with it.
#include <gtest/gtest.h>

#include "presentations/presenter/presenter_fixture.h"

namespace mosk::testing {
namespace {

class PresentationSets : public PresenterTest {};

// Uses a bare Harness, because PresenterTest would open a project in SetUp.
TEST(PresenterCommands, EveryCommandNeedsAnOpenProject) {
  Harness h;
  // One argument object serves all the commands, so each finds the names it needs among others it
  // has no use for. Many values are invalid on purpose, such as the blank label, the amount of -1
  // and the axis "bad": a command that validated its arguments before looking for a project would
  // answer with a different error.
  const Json args = {{"id", "x"},       {"setId", "x"},     {"label", ""},        {"orderedIds", Json::array()},
                     {"groupId", "g"},  {"amount", -1},     {"currency", "x"},    {"paid", true},
                     {"deliveredOn", "x"}, {"versionId", "v"}, {"subjectId", "s"}, {"imageHash", " "},
                     {"status", "x"},   {"note", nullptr},  {"dataUrl", "x"},     {"width", 1},
                     {"height", 1},     {"parentId", "p"},  {"axis", "bad"},      {"collapsed", true}};
  for (const char* cmd :
       {"presentation_sets_list", "presentation_set_create", "presentation_set_rename", "presentation_set_delete",
        "presentation_subjects_list", "presentation_subjects_list_all", "presentation_subject_create",
        "presentation_subject_rename", "presentation_subject_delete", "presentation_subject_delete_preview",
        "presentation_subject_set_group", "presentation_subjects_reorder", "presentation_versions_list",
        "presentation_versions_reorder", "presentation_version_create", "presentation_version_rename",
        "presentation_version_delete", "presentation_version_delete_preview", "presentation_version_money_set",
        "presentation_version_delivered_set", "presentation_version_mark_sent", "presentation_cells_list",
        "presentation_cell_set", "presentation_cell_clear", "presentation_cell_note_set",
        "presentation_cell_status_set", "presentation_asset_store", "presentation_groups_list",
        "presentation_groups_reorder", "presentation_group_create", "presentation_group_rename",
        "presentation_group_delete", "presentation_group_delete_preview", "presentation_group_set_collapsed"})
    EXPECT_EQ(h.err(cmd, args), app_error("NoProjectOpen", "no project is currently open")) << cmd;
  EXPECT_TRUE(h.events().empty());
}

// A new set is placed one after the highest live position, and its reply already carries the two
// counts, both 0.
TEST_F(PresentationSets, CreateAppendsAfterTheLastLiveSet) {
  clock().set("2025-03-04T05:06:07.5Z");
  const int64_t before = last_log_id();
  // The label starts with a space and a no-break space and ends in a tab. All three are trimmed,
  // so trimming isn't limited to ASCII blanks.
  Json first = ok("presentation_set_create", {{"label", " \u00a0Kitchen round\t"}});
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"label", "Kitchen round"},
                         {"position", 1.0},
                         {"createdAt", "2025-03-04T05:06:07.500+00:00"},
                         {"updatedAt", "2025-03-04T05:06:07.500+00:00"},
                         {"subjectCount", 0},
                         {"versionCount", 0}}));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-03-04T05:06:07.500+00:00", "presentation_sets",
                                                    first["id"], "insert", std::nullopt, std::nullopt, std::nullopt,
                                                    "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-03-04T05:06:07.500+00:00");
  // Sets share the grid's event with rounds; there is none of their own.
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});

  Json second = ok("presentation_set_create", {{"label", "Bath"}});
  EXPECT_EQ(second["position"], 2.0);
  ok("presentation_set_delete", {{"id", first["id"]}});
  ok("presentation_set_delete", {{"id", second["id"]}});
  // With both earlier sets deleted no live position is left, so numbering starts again at 1 rather
  // than going on to 3.
  EXPECT_EQ(ok("presentation_set_create", {{"label", "Again"}})["position"], 1.0);

  take_events();
  const int64_t mark = last_log_id();
  // The ideographic space U+3000 counts as blank too, so the last label is empty once trimmed.
  // None of the refusals may log a row or emit an event.
  for (const char* blank : {"", "   ", " \t\n\u3000"})
    EXPECT_EQ(err("presentation_set_create", {{"label", blank}}), invalid("set label cannot be empty"));
  EXPECT_EQ(log_rows(mark).size(), 0u);
  EXPECT_TRUE(events().empty());
}

// A rename counts as a change even if the trimmed label equals the stored one: " Old " becomes
// "Old", yet updatedAt moves, a row is logged and an event goes out.
TEST_F(PresentationSets, Rename) {
  const std::string id = set("Old");
  clock().set("2025-06-01T00:00:00Z");
  const int64_t before = last_log_id();
  take_events();
  Json same = ok("presentation_set_rename", {{"id", id}, {"label", " Old "}});
  EXPECT_EQ(same["label"], "Old");
  EXPECT_EQ(same["updatedAt"], "2025-06-01T00:00:00+00:00");
  ok("presentation_set_rename", {{"id", id}, {"label", "New"}});
  const auto rows = log_rows(before);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (LogRow{"2025-06-01T00:00:00+00:00", "presentation_sets", id, "update", "label", "Old", "Old",
                             "manual"}));
  EXPECT_EQ(rows[1].old_value, "Old");
  EXPECT_EQ(rows[1].new_value, "New");
  EXPECT_EQ(take_events().size(), 2u);

  // The unknown id is reported ahead of the blank label; the next line shows the label error once
  // the id is good.
  EXPECT_EQ(err("presentation_set_rename", {{"id", "nope"}, {"label", ""}}), invalid("set not found: nope"));
  EXPECT_EQ(err("presentation_set_rename", {{"id", id}, {"label", " "}}), invalid("set label cannot be empty"));
  ok("presentation_set_delete", {{"id", id}});
  take_events();
  const int64_t mark = last_log_id();
  // A deleted set fails with kNoRows, not with the "not found" of an unknown id, and its label
  // stays "New".
  EXPECT_EQ(err("presentation_set_rename", {{"id", id}, {"label", "Ghost"}}), kNoRows);
  EXPECT_EQ(select("SELECT label FROM presentation_sets WHERE id = '" + id + "'")[0][0], "New");
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_TRUE(events().empty());
}

// The delete reaches the set's subjects, rounds and cells but leaves its groups live. A second set
// stands by to show that nothing outside the doomed one is touched.
TEST_F(PresentationSets, DeleteTakesTheGridButNotTheGroups) {
  const std::string doomed = set("Doomed"), other = set("Other");
  const std::string s1 = subject(doomed), s2 = subject(doomed), gone = subject(doomed);
  const std::string r1 = round(doomed), r2 = round(doomed), r3 = round(doomed);
  const std::string g = group(doomed);
  cell(s1, r1);
  cell(s2, r2);
  cell(s2, r3);
  cell(gone, r1);
  // A live cell left on an already deleted subject goes with the set too.
  auto b = build();
  // Marks just the subject's row. The delete command isn't used, so the cell on it stays live for
  // the set's delete to find.
  soft_delete_row(b, "presentation_subjects", gone);
  subject(other);
  const std::string other_round = round(other);
  subject(other);

  clock().set("2025-09-09T09:09:09Z");
  // Taken after all the setup, so the log and event checks see the set's delete alone: one row and
  // one event, however many rows the cascade marks.
  const int64_t before = last_log_id();
  take_events();
  EXPECT_EQ(ok("presentation_set_delete", {{"id", doomed}}), Json(nullptr));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-09-09T09:09:09+00:00", "presentation_sets", doomed,
                                                    "delete", std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  // The count spans the whole table, which works because the other set was given no cells.
  EXPECT_EQ(live("presentation_cells"), 0);
  // Two and not three: the subject deleted earlier isn't stamped again with the new time.
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_subjects WHERE deleted_at = '2025-09-09T09:09:09+00:00'")[0][0],
            "2");
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_versions WHERE set_id = '" + doomed +
                   "' AND deleted_at = '2025-09-09T09:09:09+00:00'")[0][0],
            "3");
  // select gives a database null as the text "NULL", so this says the group is still live.
  EXPECT_EQ(select("SELECT deleted_at FROM presentation_groups WHERE id = '" + g + "'")[0][0], "NULL");
  EXPECT_EQ(ok("presentation_groups_list", {{"parentId", doomed}, {"axis", "row"}}).size(), 1u);
  Json sets = ok("presentation_sets_list");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["id"], other);
  // The other set keeps its two subjects and one round, and these are also the counts the list
  // should report.
  EXPECT_EQ(sets[0]["subjectCount"], 2);
  EXPECT_EQ(sets[0]["versionCount"], 1);
  (void)other_round;

  const int64_t mark = last_log_id();
  // A repeated delete and an unknown id get the same refusal, and neither leaves a log row or an
  // event.
  EXPECT_EQ(err("presentation_set_delete", {{"id", doomed}}), invalid("presentation set not found: " + doomed));
  EXPECT_EQ(err("presentation_set_delete", {{"id", "nope"}}), invalid("presentation set not found: nope"));
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(PresentationSets, AFailedDeleteLeavesNoTrace) {
  // A set already deleted while its grid is still live: the cascade runs
  // before the set is found missing, and is rolled back.
  const std::string id = set();
  const std::string s = subject(id);
  cell(s, round(id));
  auto b = build();
  // Marks the set's row directly, which skips the cascade and leaves one live subject, round and
  // cell beneath it.
  soft_delete_row(b, "presentation_sets", id);
  EXPECT_EQ(err("presentation_set_delete", {{"id", id}}), invalid("presentation set not found: " + id));
  // Each count is back at 1. If the cascade's work outlived the refusal, these would be 0.
  EXPECT_EQ(live("presentation_subjects"), 1);
  EXPECT_EQ(live("presentation_versions"), 1);
  EXPECT_EQ(live("presentation_cells"), 1);
}

TEST_F(PresentationSets, ListOrderAndCounts) {
  auto b = build();
  const std::string late = presentation_set_row(b, "Late", 1.0, "2024-06-02T00:00:00+00:00");
  const std::string early = presentation_set_row(b, "Early", 1.0, "2024-06-01T00:00:00+00:00");
  const std::string first = presentation_set_row(b, "First", 0.5);
  const std::string s = subject(early), dead_subject = subject(early);
  round(early);
  const std::string dead_round = round(early);
  // Leaves Early with one live and one deleted row of each kind, so a count of 2 would mean that
  // deleted rows were included.
  ok("presentation_subject_delete", {{"id", dead_subject}});
  ok("presentation_version_delete", {{"id", dead_round}});
  (void)s;
  Json list = ok("presentation_sets_list");
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{first, early, late}));
  EXPECT_EQ(list[1]["subjectCount"], 1);
  EXPECT_EQ(list[1]["versionCount"], 1);
  const std::string next = set("Next");
  list = ok("presentation_sets_list");
  EXPECT_EQ(list[3]["id"], next);
  // The highest live position is 1.0, so the next is 2.0. Counting the three existing sets would
  // have given 4.
  EXPECT_EQ(list[3]["position"], 2.0);
}

}  // namespace
}  // namespace mosk::testing
