// Groups: row groups of a set's grid, the retired column axis, and the
// delete that hands members to a neighbour.
#include <gtest/gtest.h>

#include "presentations/presenter/presenter_fixture.h"

namespace mosk::testing {
namespace {

// Exercises the groups that divide the rows of a set's grid: creating, renaming, folding, listing,
// reordering and deleting them. Subjects point at their group by id, so a delete must first find a
// neighbouring group and move the live members there, and it is refused when no neighbour
// qualifies. Of these commands only reordering is expected to log and to stamp the project. Most
// changes emit a grid event, folding does not, and refusals emit nothing. Rows that the commands
// would not create, such as column groups or two groups at one position, are inserted through the
// builder.
class PresentationGroups : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    set_id = set();
  }
  // Goes through the list command, so it returns only live row groups, in the order a caller would
  // see.
  std::vector<Json> group_ids() { return pluck(ok("presentation_groups_list", {{"parentId", set_id}, {"axis", "row"}}), "id"); }
  // Reads the table directly, so it also answers for a deleted subject, which the neighbour test
  // relies on.
  std::string group_of(const std::string& subject_id) {
    return select("SELECT group_id FROM presentation_subjects WHERE id = '" + subject_id + "'")[0][0];
  }
  // Not fixed for the whole test: the neighbour test puts a new set here for each case, and
  // group_ids then follows it.
  std::string set_id;
};

TEST_F(PresentationGroups, CreateRenameCollapse) {
  clock().set("2025-01-05T00:00:00Z");
  const auto stamp = meta("updated_at");
  const int64_t before = last_log_id();
  take_events();
  Json first = ok("presentation_group_create", {{"parentId", set_id}, {"axis", "row"}, {"label", " Kitchen\n"}});
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"setId", set_id},
                         {"axis", "row"},
                         {"label", "Kitchen"},
                         {"position", 1.0},
                         {"collapsed", false},
                         {"rowGroupId", nullptr},
                         {"createdAt", "2025-01-05T00:00:00+00:00"},
                         {"updatedAt", "2025-01-05T00:00:00+00:00"}}));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  const std::string second = group(set_id, "Bath");
  EXPECT_EQ(ok("presentation_groups_list", {{"parentId", set_id}, {"axis", "row"}})[1]["position"], 2.0);
  EXPECT_EQ(group_ids(), (std::vector<Json>{first["id"], second}));

  clock().set("2025-01-06T00:00:00Z");
  take_events();
  // The label is unchanged, yet the rename still moves updatedAt and emits the event; there is no
  // shortcut for equal text.
  Json renamed = ok("presentation_group_rename", {{"id", second}, {"label", "Bath"}});
  EXPECT_EQ(renamed["updatedAt"], "2025-01-06T00:00:00+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  Json folded = ok("presentation_group_set_collapsed", {{"id", second}, {"collapsed", true}});
  EXPECT_EQ(folded["collapsed"], true);
  // Folding a group is stored, as the list below shows, but it emits no event.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(ok("presentation_groups_list", {{"parentId", set_id}, {"axis", "row"}})[1]["collapsed"], true);
  EXPECT_EQ(ok("presentation_group_set_collapsed", {{"id", second}, {"collapsed", false}})["collapsed"], false);
  // Nothing of this is logged or stamps the project.
  EXPECT_TRUE(log_rows(before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  // The next after a delete of the last reuses its position.
  ok("presentation_group_delete", {{"id", second}});
  // The position follows the highest live one: with the group at 2.0 deleted, 1.0 is the highest
  // left, so the new group gets 2.0 again.
  EXPECT_EQ(ok("presentation_group_create", {{"parentId", set_id}, {"axis", "row"}, {"label", "Hall"}})["position"],
            2.0);

  take_events();
  const std::string axes = "axis must be one of: row, column";
  struct Case {
    std::string cmd;
    Json args;
    Json error;
  };
  for (const Case& k : {
           // Several cases carry two faults to fix the order of checks. A column group with a
           // blank label gets the retired-axis error, and renaming an unknown id to a blank label
           // gets the label error. An unknown set is not looked up beforehand: the database's
           // foreign key refuses it.
           Case{"presentation_group_create", {{"parentId", set_id}, {"axis", "column"}, {"label", " "}},
                invalid("column groups are retired (v82)")},
           Case{"presentation_group_create", {{"parentId", set_id}, {"axis", "Row"}, {"label", "x"}}, invalid(axes)},
           Case{"presentation_group_create", {{"parentId", set_id}, {"axis", "row"}, {"label", " \t"}},
                invalid("group label cannot be empty")},
           Case{"presentation_group_create", {{"parentId", "no-set"}, {"axis", "row"}, {"label", "x"}}, kForeignKey},
           Case{"presentation_groups_list", {{"parentId", set_id}, {"axis", " row"}}, invalid(axes)},
           Case{"presentation_groups_reorder", {{"parentId", set_id}, {"axis", ""}, {"orderedIds", Json::array()}},
                invalid(axes)},
           Case{"presentation_group_rename", {{"id", second}, {"label", "x"}}, invalid("group not found: " + second)},
           Case{"presentation_group_rename", {{"id", "nope"}, {"label", " "}}, invalid("group label cannot be empty")},
           Case{"presentation_group_set_collapsed", {{"id", second}, {"collapsed", true}},
                invalid("group not found: " + second)},
       })
    EXPECT_EQ(err(k.cmd, k.args), k.error) << k.cmd << " " << k.args.dump();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(group_ids().size(), 2u);
  EXPECT_EQ(ok("presentation_groups_list", {{"parentId", set("Empty")}, {"axis", "row"}}), Json::array());
  // For the column axis the parent is a row group, not the set. Listing still accepts that axis
  // although creating on it is refused.
  EXPECT_EQ(ok("presentation_groups_list", {{"parentId", first["id"]}, {"axis", "column"}}), Json::array());
}

TEST_F(PresentationGroups, ListOrderAndDeletedSets) {
  auto b = build();
  const std::string late = presentation_group_row(b, set_id, "Late", 1.0);
  // Both groups share position 1.0 and this one was inserted first. Giving it the later creation
  // time shows that created_at breaks the tie, not the order of insertion.
  b.sql("UPDATE presentation_groups SET created_at = '2024-06-02T00:00:00+00:00' WHERE id = ?1", late);
  const std::string early = presentation_group_row(b, set_id, "Early", 1.0);
  const std::string column = presentation_group_row(b, set_id, "Cols", 1.0, "column", early);
  EXPECT_EQ(group_ids(), (std::vector<Json>{early, late}));
  EXPECT_EQ(pluck(ok("presentation_groups_list", {{"parentId", early}, {"axis", "column"}}), "id"),
            (std::vector<Json>{column}));
  ok("presentation_set_delete", {{"id", set_id}});
  // Deleting the set does not hide its groups here, since the list goes by the parent id and does
  // not ask whether that set is live.
  EXPECT_EQ(group_ids(), (std::vector<Json>{early, late}));
}

TEST_F(PresentationGroups, DeleteHandsMembersToANeighbour) {
  struct Case {
    int doomed;    // index of the group deleted among A, B, C
    int receiver;  // index of the group that gets its members
  };
  // The next group takes the members, and the previous one only if there is no next. With A, B and
  // C at 1, 2 and 3, deleting B gives them to C, deleting C gives them to B, and deleting A gives
  // them to B.
  for (const Case& k : {Case{1, 2}, Case{2, 1}, Case{0, 1}}) {
    SCOPED_TRACE(k.doomed);
    set_id = set("Set " + std::to_string(k.doomed));
    const std::vector<std::string> g = {group(set_id, "A"), group(set_id, "B"), group(set_id, "C")};
    std::vector<std::string> members;
    for (int i = 0; i < 3; ++i) {
      members.push_back(subject(set_id));
      ok("presentation_subject_set_group", {{"id", members.back()}, {"groupId", g[k.doomed]}});
    }
    // A subject deleted before its group is not a member any more: the preview leaves it out of
    // the 3, and it keeps the old group id after the delete.
    const std::string gone = subject(set_id);
    ok("presentation_subject_set_group", {{"id", gone}, {"groupId", g[k.doomed]}});
    ok("presentation_subject_delete", {{"id", gone}});
    const std::string stays = subject(set_id);
    // This subject sits outside the doomed group and must stay put. When C is deleted the index
    // wraps round to A, while the members go to B.
    ok("presentation_subject_set_group", {{"id", stays}, {"groupId", g[(k.doomed + 1) % 3]}});
    EXPECT_EQ(ok("presentation_group_delete_preview", {{"id", g[k.doomed]}}), 3);

    // Moving the clock on makes the unchanged meta stamp below meaningful; with the same time, a
    // fresh stamp would look equal.
    clock().advance_ms(1000);
    const auto stamp = meta("updated_at");
    const int64_t before = last_log_id();
    take_events();
    EXPECT_EQ(ok("presentation_group_delete", {{"id", g[k.doomed]}}), Json(nullptr));
    EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
    EXPECT_TRUE(log_rows(before).empty());
    EXPECT_EQ(meta("updated_at"), stamp);
    for (const std::string& m : members) EXPECT_EQ(group_of(m), g[k.receiver]);
    EXPECT_EQ(group_of(gone), g[k.doomed]);
    EXPECT_EQ(group_of(stays), g[(k.doomed + 1) % 3]);
    EXPECT_EQ(group_ids().size(), 2u);
    // Deleting again surfaces as a no-rows error, unlike rename and collapse, which answer "group
    // not found".
    EXPECT_EQ(err("presentation_group_delete", {{"id", g[k.doomed]}}), kNoRows);
    EXPECT_EQ(err("presentation_group_delete_preview", {{"id", g[k.doomed]}}), kNoRows);
  }
}

TEST_F(PresentationGroups, DeleteRefusals) {
  const std::string only = group(set_id, "Only");
  const std::string member = subject(set_id);
  ok("presentation_subject_set_group", {{"id", member}, {"groupId", only}});
  // The preview only counts the live members; it gives a number even for a group whose delete is
  // about to be refused.
  EXPECT_EQ(ok("presentation_group_delete_preview", {{"id", only}}), 1);
  take_events();
  const Json last = invalid("Cannot delete the last group - every set needs at least one on this axis.");
  EXPECT_EQ(err("presentation_group_delete", {{"id", only}}), last);
  EXPECT_EQ(ok("presentation_group_delete_preview", {{"id", group(set("Bare"))}}), 0);

  // A sibling at the same position is never chosen.
  auto b = build();
  // The first group of a set gets position 1.0, so this twin ties with it. The neighbour must lie
  // strictly before or after, and although two groups are live neither side has one.
  const std::string twin = presentation_group_row(b, set_id, "Twin", 1.0);
  take_events();
  EXPECT_EQ(err("presentation_group_delete", {{"id", only}}),
            invalid("no neighbouring group found for " + only + " - unreachable once live_count > 1 is confirmed"));
  EXPECT_EQ(group_of(member), only);
  EXPECT_EQ(group_ids().size(), 2u);
  EXPECT_TRUE(events().empty());
  (void)twin;
}

TEST_F(PresentationGroups, ADeleteFailingPartWayMovesNothing) {
  const std::string a = group(set_id, "A"), c = group(set_id, "C");
  const std::string m1 = subject(set_id), m2 = subject(set_id);
  for (const std::string& m : {m1, m2}) ok("presentation_subject_set_group", {{"id", m}, {"groupId", a}});
  // The group row refuses its soft delete after the members have moved.
  build().sql(
      "CREATE TRIGGER refuse_group_delete BEFORE UPDATE OF deleted_at ON presentation_groups "
      "BEGIN SELECT RAISE(ABORT, 'group delete refused'); END");
  take_events();
  // The trigger's own message comes through, which shows that the delete got as far as the group
  // row before it failed.
  EXPECT_EQ(err("presentation_group_delete", {{"id", a}}), app_error("Sqlite", "sqlite error: group delete refused"));
  // The moved members are back in their old group, so the moves and the soft delete have to share
  // one transaction. Without it they would be left in C while A stayed live.
  EXPECT_EQ(group_of(m1), a);
  EXPECT_EQ(group_of(m2), a);
  EXPECT_EQ(group_ids(), (std::vector<Json>{a, c}));
  EXPECT_TRUE(events().empty());
}

TEST_F(PresentationGroups, Reorder) {
  const std::string a = group(set_id, "A"), b = group(set_id, "B"), c = group(set_id, "C");
  clock().set("2025-02-02T00:00:00Z");
  const int64_t before = last_log_id();
  take_events();
  // Positions are rewritten from the place in the list, starting at 1.0, so b, c, a become 1, 2
  // and 3 whatever they held before.
  Json list = ok("presentation_groups_reorder", {{"parentId", set_id}, {"axis", "row"}, {"orderedIds", {b, c, a}}});
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{b, c, a}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{1.0, 2.0, 3.0}));
  // One log row stands for the whole reorder: "*" takes the place of a row id, and the new value
  // holds the requested ids as JSON.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-02-02T00:00:00+00:00", "presentation_groups", "*",
                                                    "reorder", std::nullopt, std::nullopt,
                                                    "[\"" + b + "\",\"" + c + "\",\"" + a + "\"]", "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-02-02T00:00:00+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});

  // The list must name exactly the live groups. Leaving out c is refused, and so is adding an
  // unknown id to all three.
  for (const auto& [ids, requested] : std::vector<std::pair<std::vector<std::string>, int>>{{{a, b}, 2}, {{a, b, c, "x"}, 4}})
    EXPECT_EQ(err("presentation_groups_reorder", {{"parentId", set_id}, {"axis", "row"}, {"orderedIds", ids}}),
              invalid("presentation_groups_reorder: id set mismatch (actual: 3 ids, requested: " +
                      std::to_string(requested) + " ids)"));
  EXPECT_TRUE(events().empty());

  ok("presentation_group_delete", {{"id", c}});
  // A repeated id passes, because the ids are compared as a set. Here a is written at 1 and again
  // at 3, so the last place wins: b ends at 2.0 and a at 3.0. The log keeps the list as it was
  // sent, repeat included.
  list = ok("presentation_groups_reorder", {{"parentId", set_id}, {"axis", "row"}, {"orderedIds", {a, b, a}}});
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{b, a}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{2.0, 3.0}));
  EXPECT_EQ(log_rows(last_log_id() - 1).back().new_value, "[\"" + a + "\",\"" + b + "\",\"" + a + "\"]");

  clock().set("2025-02-03T00:00:00Z");
  // An unknown parent has no groups, so an empty list matches it exactly. The call succeeds and,
  // though no row moves, it still logs "[]" and stamps the project.
  EXPECT_EQ(ok("presentation_groups_reorder", {{"parentId", "nothing"}, {"axis", "column"}, {"orderedIds", Json::array()}}),
            Json::array());
  EXPECT_EQ(log_rows(last_log_id() - 1).back().new_value, "[]");
  EXPECT_EQ(meta("updated_at"), "2025-02-03T00:00:00+00:00");
}

}  // namespace
}  // namespace mosk::testing
