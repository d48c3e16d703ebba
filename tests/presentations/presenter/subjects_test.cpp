// Presentation subjects: the rows of a set's grid, their order, their row
// group and their delete with their cells.
#include <gtest/gtest.h>

#include "presentations/presenter/presenter_fixture.h"

namespace mosk::testing {
namespace {

// Runs the subject commands against a project and compares the returned JSON, the change log, the
// project's updated_at and the emitted events with what is expected. A test builds its sets,
// subjects, rounds and groups first, then sets the clock and notes last_log_id(), so that
// log_rows() yields only the rows of the calls under test. take_events() hands over the events so
// far and empties the queue, so it is called once before a measured step.
class PresentationSubjects : public PresenterTest {};

TEST_F(PresentationSubjects, CreatePerSetPositions) {
  const std::string a = set("A"), b = set("B");
  clock().set("2025-02-02T02:02:02.123Z");
  const int64_t before = last_log_id();
  Json first = ok("presentation_subject_create", {{"setId", a}, {"label", "\u2003Living room view \n"}});
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"label", "Living room view"},
                         {"position", 1.0},
                         {"setId", a},
                         {"groupId", nullptr},
                         {"createdAt", "2025-02-02T02:02:02.123+00:00"},
                         {"updatedAt", "2025-02-02T02:02:02.123+00:00"}}));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-02-02T02:02:02.123+00:00", "presentation_subjects",
                                                    first["id"], "insert", std::nullopt, std::nullopt, std::nullopt,
                                                    "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-02-02T02:02:02.123+00:00");
  const std::string second = subject(a);
  EXPECT_EQ(ok("presentation_subjects_list", {{"setId", a}})[1]["position"], 2.0);
  EXPECT_EQ(ok("presentation_subject_create", {{"setId", b}, {"label", "x"}})["position"], 1.0);
  // Positions are not renumbered: the next after a delete of the last reuses its number.
  ok("presentation_subject_delete", {{"id", second}});
  EXPECT_EQ(ok("presentation_subject_create", {{"setId", a}, {"label", "y"}})["position"], 2.0);

  take_events();
  const int64_t mark = last_log_id();
  EXPECT_EQ(err("presentation_subject_create", {{"setId", a}, {"label", " \t\n"}}),
            invalid("subject label cannot be empty"));
  // An unknown set is refused by the foreign key, not by a worded check, and like the blank label
  // it must leave neither a log row nor an event.
  EXPECT_EQ(err("presentation_subject_create", {{"setId", "no-such-set"}, {"label", "x"}}), kForeignKey);
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_TRUE(events().empty());

  // A deleted set still takes subjects, and lists them.
  ok("presentation_set_delete", {{"id", b}});
  // The deleted set's row still exists, so the foreign key holds. The list shows only the late
  // subject because the earlier one in b, labelled x, went with the set.
  const std::string late = subject(b, "Late");
  EXPECT_EQ(pluck(ok("presentation_subjects_list", {{"setId", b}}), "id"), (std::vector<Json>{late}));
  EXPECT_EQ(ok("presentation_subjects_list", {{"setId", "no-such-set"}}), Json::array());
}

TEST_F(PresentationSubjects, ListAllMixesSetsByPosition) {
  const std::string a = set("A"), b = set("B");
  clock().set("2025-01-01T00:00:01Z");
  const std::string a1 = subject(a);
  clock().set("2025-01-01T00:00:02Z");
  const std::string b1 = subject(b);
  const std::string a2 = subject(a), b2 = subject(b);
  // Positions are 1 for a1 and b1, 2 for a2 and b2, so sorting by position interleaves the sets.
  // Within a position the subject made first leads; the clock step gives a1 an earlier creation
  // time than b1.
  EXPECT_EQ(pluck(ok("presentation_subjects_list_all"), "id"), (std::vector<Json>{a1, b1, a2, b2}));
}

TEST_F(PresentationSubjects, Rename) {
  const std::string s = subject(set(), "Plan");
  clock().set("2025-07-07T07:07:07Z");
  const int64_t before = last_log_id();
  take_events();
  // Giving the label it already has is still a write: updatedAt moves, a log row holds Plan as
  // both old and new value, and an event goes out.
  Json same = ok("presentation_subject_rename", {{"id", s}, {"label", "Plan"}});
  EXPECT_EQ(same["updatedAt"], "2025-07-07T07:07:07+00:00");
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-07-07T07:07:07+00:00", "presentation_subjects", s, "update",
                                                    "label", "Plan", "Plan", "manual"}}));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  EXPECT_EQ(ok("presentation_subject_rename", {{"id", s}, {"label", " Elevation "}})["label"], "Elevation");
  EXPECT_EQ(err("presentation_subject_rename", {{"id", "nope"}, {"label", ""}}), invalid("subject not found: nope"));
  EXPECT_EQ(err("presentation_subject_rename", {{"id", s}, {"label", ""}}), invalid("subject label cannot be empty"));
  ok("presentation_subject_delete", {{"id", s}});
  // The lookup behind "subject not found" still sees a deleted row, so this call gets past it and
  // ends with no rows instead. The stored label must stay Elevation: the failed call may leave no
  // write behind.
  EXPECT_EQ(err("presentation_subject_rename", {{"id", s}, {"label", "Ghost"}}), kNoRows);
  EXPECT_EQ(select("SELECT label FROM presentation_subjects WHERE id = '" + s + "'")[0][0], "Elevation");
}

TEST_F(PresentationSubjects, Reorder) {
  const std::string id = set(), other = set("Other");
  const std::string a = subject(id), b = subject(id), c = subject(id);
  const std::string dead = subject(id);
  ok("presentation_subject_delete", {{"id", dead}});
  const std::string foreign = subject(other);

  clock().set("2025-04-04T04:04:04Z");
  const int64_t before = last_log_id();
  take_events();
  Json list = ok("presentation_subjects_reorder", {{"setId", id}, {"orderedIds", {c, a, b}}});
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{c, a, b}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{1.0, 2.0, 3.0}));
  EXPECT_EQ(list[0]["updatedAt"], "2025-04-04T04:04:04+00:00");
  const std::string ids = "[\"" + c + "\",\"" + a + "\",\"" + b + "\"]";
  // A reorder is one log row for the whole set, with * as row id and the new order as compact
  // JSON, not a row for each subject moved.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-04-04T04:04:04+00:00", "presentation_subjects", "*",
                                                    "reorder", std::nullopt, std::nullopt, ids, "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-04-04T04:04:04+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});

  struct Case {
    std::vector<std::string> ids;
    int requested;
  };
  // The ids must equal the set's live subjects a, b and c: the cases leave one out, add a deleted
  // one, add one of another set, and give none. The actual count stays 3 in each message, while
  // the requested count is the length of the list sent.
  for (const Case& k : {Case{{a, b}, 2}, Case{{a, b, c, dead}, 4}, Case{{a, b, c, foreign}, 4}, Case{{}, 0}})
    EXPECT_EQ(err("presentation_subjects_reorder", {{"setId", id}, {"orderedIds", k.ids}}),
              invalid("presentation_subjects_reorder: id set mismatch (actual: 3 ids, requested: " +
                      std::to_string(k.requested) + " ids)"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(pluck(ok("presentation_subjects_list", {{"setId", id}}), "id"), (std::vector<Json>{c, a, b}));

  // A repeated id is placed at each occurrence: its last one wins.
  list = ok("presentation_subjects_reorder", {{"setId", id}, {"orderedIds", {a, b, c, a}}});
  // The check compares distinct ids, so four entries for three subjects pass. Positions follow the
  // index: a gets 1, b 2, c 3, then a again 4, which leaves b, c, a at 2, 3, 4 with 1 unused.
  EXPECT_EQ(pluck(list, "id"), (std::vector<Json>{b, c, a}));
  EXPECT_EQ(pluck(list, "position"), (std::vector<Json>{2.0, 3.0, 4.0}));

  const int64_t mark = last_log_id();
  // An unknown set has no live subjects, so an empty list matches it: the call succeeds and still
  // logs one row.
  EXPECT_EQ(ok("presentation_subjects_reorder", {{"setId", "no-such-set"}, {"orderedIds", Json::array()}}),
            Json::array());
  const auto rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].new_value, "[]");
}

TEST_F(PresentationSubjects, SetGroup) {
  const std::string id = set(), other = set("Other");
  const std::string s = subject(id), g = group(id), foreign = group(other);
  auto b = build();
  const std::string column = presentation_group_row(b, id, "Cols", 1.0, "column", g);
  const std::string foreign_column = presentation_group_row(b, other, "Cols", 1.0, "column", foreign);

  clock().set("2025-05-05T05:05:05Z");
  const int64_t before = last_log_id();
  const auto stamp = meta("updated_at");
  take_events();
  Json in = ok("presentation_subject_set_group", {{"id", s}, {"groupId", g}});
  EXPECT_EQ(in["groupId"], g);
  EXPECT_EQ(in["updatedAt"], "2025-05-05T05:05:05+00:00");
  EXPECT_EQ(in["position"], 1.0);
  // Setting the same group again, clearing it with null and leaving groupId out are all accepted;
  // a missing groupId means no group.
  EXPECT_EQ(ok("presentation_subject_set_group", {{"id", s}, {"groupId", g}})["groupId"], g);
  EXPECT_EQ(ok("presentation_subject_set_group", {{"id", s}, {"groupId", nullptr}})["groupId"], nullptr);
  EXPECT_EQ(ok("presentation_subject_set_group", {{"id", s}})["groupId"], nullptr);
  // Each of the four calls emits an event, but grouping is neither logged nor counted as a change
  // of the project's updated_at, although the subject's own updatedAt moves.
  EXPECT_EQ(take_events().size(), 4u);
  EXPECT_TRUE(log_rows(before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  const std::string dead_group = group(id, "Gone");
  ok("presentation_group_delete", {{"id", dead_group}});
  const std::string dead_subject = subject(id);
  ok("presentation_subject_delete", {{"id", dead_subject}});
  take_events();
  struct Case {
    std::string subject;
    Json group;
    Json error;
  };
  // The order of checks shows in the messages: foreign_column is wrong both in set and in axis,
  // and the set is reported. Deleted groups and subjects read as not found, the same as ids that
  // never existed.
  for (const Case& k : {
           Case{s, foreign, invalid("subject and group belong to different sets")},
           Case{s, foreign_column, invalid("subject and group belong to different sets")},
           Case{s, column, invalid("group " + column + " is a column group, not a row group")},
           Case{s, dead_group, invalid("group not found: " + dead_group)},
           Case{s, "nope", invalid("group not found: nope")},
           Case{dead_subject, g, invalid("subject not found: " + dead_subject)},
           Case{"nope", nullptr, invalid("subject not found: nope")},
       })
    EXPECT_EQ(err("presentation_subject_set_group", {{"id", k.subject}, {"groupId", k.group}}), k.error)
        << k.group.dump();
  EXPECT_TRUE(events().empty());
}

// A row whose label or group cannot be read is reported as not found, in
// words, rather than as a database fault.
TEST_F(PresentationSubjects, AnUnreadableRowIsReportedAsNotFound) {
  const std::string id = set(), s = subject(id), r = round(id), g = group(id);
  auto b = build();
  struct Case {
    std::string table, row, cmd, not_found;
  };
  for (const Case& k : {Case{"presentation_sets", id, "presentation_set_rename", "set not found: "},
                        Case{"presentation_subjects", s, "presentation_subject_rename", "subject not found: "},
                        Case{"presentation_versions", r, "presentation_version_rename", "version not found: "}}) {
    // SQLite stores a blob in a text column as it is, so the row exists but its label cannot be
    // read as text. The table name is joined into the statement because only values can be bound.
    b.sql("UPDATE " + k.table + " SET label = X'6869' WHERE id = ?1", k.row);
    EXPECT_EQ(err(k.cmd, {{"id", k.row}, {"label", "New"}}), invalid(k.not_found + k.row)) << k.cmd;
  }
  b.sql("UPDATE presentation_groups SET axis = X'726f77' WHERE id = ?1", g);
  EXPECT_EQ(err("presentation_subject_set_group", {{"id", s}, {"groupId", g}}), invalid("group not found: " + g));
  EXPECT_EQ(select("SELECT group_id FROM presentation_subjects WHERE id = '" + s + "'")[0][0], "NULL");
}

TEST_F(PresentationSubjects, DeleteTakesTheCells) {
  const std::string id = set();
  const std::string s = subject(id), keep = subject(id), last = subject(id);
  const std::string r1 = round(id), r2 = round(id), r3 = round(id);
  cell(s, r1);
  cell(s, r2);
  cell(s, r3);
  const std::string kept_cell = cell(keep, r1)["id"];
  ok("presentation_cell_clear", {{"id", cell(s, r1)["id"]}});  // cleared: not counted
  // The live cells of s are now those in r2 and r3 and this new one in r1, so the preview gives 3.
  cell(s, r1);
  EXPECT_EQ(ok("presentation_subject_delete_preview", {{"id", s}}), 3);
  EXPECT_EQ(ok("presentation_subject_delete_preview", {{"id", "nope"}}), 0);

  clock().set("2025-08-08T08:08:08Z");
  const int64_t before = last_log_id();
  take_events();
  EXPECT_EQ(ok("presentation_subject_delete", {{"id", s}}), Json(nullptr));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-08-08T08:08:08+00:00", "presentation_subjects", s, "delete",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(ok("presentation_subject_delete_preview", {{"id", s}}), 0);
  // The cells are marked with the subject's delete time rather than removed. The count of 3 leaves
  // out the cell cleared earlier, which does not carry that time.
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_cells WHERE subject_id = '" + s +
                   "' AND deleted_at = '2025-08-08T08:08:08+00:00'")[0][0],
            "3");
  EXPECT_EQ(pluck(ok("presentation_cells_list", {{"setId", id}}), "id"), (std::vector<Json>{kept_cell}));
  Json rest = ok("presentation_subjects_list", {{"setId", id}});
  EXPECT_EQ(pluck(rest, "id"), (std::vector<Json>{keep, last}));
  // The gap stays: keep and last hold on to 2 and 3 after position 1 is gone.
  EXPECT_EQ(pluck(rest, "position"), (std::vector<Json>{2.0, 3.0}));

  EXPECT_EQ(err("presentation_subject_delete", {{"id", s}}), invalid("subject not found: " + s));
  ok("presentation_subject_delete", {{"id", keep}});
  ok("presentation_subject_delete", {{"id", last}});
  EXPECT_EQ(ok("presentation_subjects_list", {{"setId", id}}), Json::array());
}

}  // namespace
}  // namespace mosk::testing
