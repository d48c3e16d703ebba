// The project's revisions: ordinals and default names, the presentation a
// new one links to, renaming, activation and deletion with its plans rows.
#include <gtest/gtest.h>

#include <set>

#include "presentations/presentations_fixture.h"

#include "support/plans_builders.h"

namespace mosk::testing {
namespace {

// Exercises the revision commands on a project that starts with the single active revision v1,
// linked to default_id. Creating numbers a revision and links it to a presentation but does not
// activate it; activating moves the active pointers in meta; deleting takes the revision's plans
// rows with it and, if it was active, hands the pointers to the one with the smallest ordinal. The
// tests tell these effects apart by the change log, the project's updated_at and the pointers, and
// edit tables directly to reach states such as a missing or deleted presentation.
class Revisions : public PresentationsTest {
 protected:
  Json create_named(const Json& name) { return ok("versions_create", {{"name", name}}); }
};

TEST_F(Revisions, CreateNamesOrdinalsAndLinks) {
  Json list = ok("versions_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "V1");
  EXPECT_EQ(list[0]["ordinal"], 1);
  EXPECT_EQ(list[0]["status"], "current");
  EXPECT_EQ(list[0]["presentationId"], default_id);

  clock().set("2025-07-07T00:00:00Z");
  const int64_t before = last_log_id();
  // Without a name the revision is called V and its ordinal: the highest so far is 1, so this is
  // V2. A name that is blank after trimming, as below, falls back in the same way.
  Json v2 = create_named(nullptr);
  EXPECT_EQ(v2, (Json{{"id", v2["id"]},
                      {"name", "V2"},
                      {"ordinal", 2},
                      {"status", "current"},
                      {"presentationId", default_id},
                      {"note", nullptr},
                      {"createdAt", "2025-07-07T00:00:00+00:00"},
                      {"updatedAt", "2025-07-07T00:00:00+00:00"}}));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-07-07T00:00:00+00:00", "versions", v2["id"], "insert",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(meta("active_version_id"), v1);
  EXPECT_EQ(create_named(" \t")["name"], "V3");
  EXPECT_EQ(create_named("")["name"], "V4");
  EXPECT_EQ(create_named("  Final ")["name"], "Final");

  // The highest ordinal deleted: the next one takes it again; a lower one leaves a gap.
  const std::string final_id = ok("versions_list")[4]["id"];
  ok("versions_delete", {{"id", final_id}});
  // With Final, ordinal 5, deleted the highest live ordinal is 4, so 5 comes round again on a new
  // id. Deleting V2 next leaves the highest at 5, so the following one is 6.
  Json again = create_named(nullptr);
  EXPECT_EQ(again["ordinal"], 5);
  EXPECT_EQ(again["name"], "V5");
  EXPECT_NE(again["id"], final_id);
  ok("versions_delete", {{"id", v2["id"]}});
  EXPECT_EQ(create_named(nullptr)["ordinal"], 6);
}

TEST_F(Revisions, NewRevisionLinksToTheFirstUsablePresentation) {
  const std::string other = create("Other");
  // The active revision's own presentation wins.
  build().sql("UPDATE versions SET presentation_id = ?1 WHERE id = ?2", other, v1);
  // The new revision does not become active, so v1 stays the one whose link is consulted in each
  // step that follows.
  EXPECT_EQ(create_named(nullptr)["presentationId"], other);
  // Without one: the active presentation, then a default, then the first, then none.
  build().sql("UPDATE versions SET presentation_id = NULL WHERE id = ?1", v1);
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", other);
  EXPECT_EQ(create_named(nullptr)["presentationId"], other);
  // An active pointer to a presentation that does not exist is passed over, and the default is
  // taken.
  build().sql("UPDATE meta SET value = 'gone' WHERE key = 'active_presentation_id'");
  EXPECT_EQ(create_named(nullptr)["presentationId"], default_id);
  build().sql("UPDATE presentations SET is_default = 0");
  // With no default left, position decides: 5 puts default_id behind other.
  build().sql("UPDATE presentations SET position = 5 WHERE id = ?1", default_id);
  EXPECT_EQ(create_named(nullptr)["presentationId"], other);
  build().sql("UPDATE presentations SET deleted_at = 'x'");
  EXPECT_EQ(create_named(nullptr)["presentationId"], nullptr);
}

TEST_F(Revisions, RenameLogsTheNameAsGiven) {
  clock().set("2025-08-08T00:00:00Z");
  const int64_t before = last_log_id();
  Json renamed = ok("versions_rename", {{"id", v1}, {"newName", " First "}});
  EXPECT_EQ(renamed["name"], "First");
  EXPECT_EQ(renamed["updatedAt"], "2025-08-08T00:00:00+00:00");
  ok("versions_rename", {{"id", v1}, {"newName", "First"}});
  // Names are logged as JSON strings, quotes included, and the new value is the input before
  // trimming, although First is what is stored. The second rename changes nothing and is logged
  // too.
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{
                {"2025-08-08T00:00:00+00:00", "versions", v1, "update", "name", "\"V1\"", "\" First \"", "manual"},
                {"2025-08-08T00:00:00+00:00", "versions", v1, "update", "name", "\"First\"", "\"First\"", "manual"}}));
  EXPECT_EQ(err("versions_rename", {{"id", v1}, {"newName", "  "}}), invalid_input("revision name cannot be empty"));
  const std::string v2 = create_named(nullptr)["id"];
  ok("versions_delete", {{"id", v2}});
  // The revision is looked up before the name is checked, so a deleted one with an empty name is
  // reported as not found.
  EXPECT_EQ(err("versions_rename", {{"id", v2}, {"newName", ""}}), invalid_input("revision not found: " + v2));
  // A stored name that cannot be read as text counts as no revision.
  build().sql("UPDATE versions SET name = X'41' WHERE id = ?1", v1);
  EXPECT_EQ(err("versions_rename", {{"id", v1}, {"newName", "X"}}), invalid_input("revision not found: " + v1));
  build().sql("UPDATE versions SET name = 'V1' WHERE id = ?1", v1);
}

TEST_F(Revisions, SetActiveFollowsTheRevisionsPresentation) {
  const std::string other = create("Other");
  const std::string scheme = build().scheme("Blue");
  // The room mapping gives other a scheme; activating a revision linked to other sets
  // active_scheme_id from it.
  ok("presentations_set_room", {{"presentationId", other}, {"room", "Hall"}, {"schemeId", scheme}});
  auto b = build();
  const std::string v2 = version_row(b, "V2", 2, other);
  const auto stamp = meta("updated_at");
  const int64_t before = last_log_id();

  EXPECT_EQ(ok("versions_set_active", {{"id", v2}})["id"], v2);
  EXPECT_EQ(meta("active_version_id"), v2);
  EXPECT_EQ(meta("active_presentation_id"), other);
  EXPECT_EQ(meta("active_scheme_id"), scheme);
  // Again after the user moved on: the revision's presentation and scheme come back.
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", default_id);
  ok("versions_set_active", {{"id", v2}});
  EXPECT_EQ(meta("active_presentation_id"), other);
  // Activation only moves pointers: it writes no log row and leaves the project's updated_at
  // alone.
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);

  // A revision whose presentation is deleted moves only the revision pointer.
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", default_id);
  build().sql("UPDATE presentations SET deleted_at = 'x' WHERE id = ?1", other);
  ok("versions_set_active", {{"id", v2}});
  EXPECT_EQ(meta("active_presentation_id"), default_id);

  EXPECT_EQ(err("versions_set_active", {{"id", "nope"}}), kQueryNoRows);
  EXPECT_EQ(meta("active_version_id"), v2);
}

TEST_F(Revisions, DeleteTakesPlansRowsAndMovesTheActiveRevision) {
  auto b = build();
  const std::string other = create("Other");
  const std::string v2 = version_row(b, "V2", 2, other);
  ok("versions_set_active", {{"id", v2}});
  const std::string drawing = drawing_row(b);
  const std::string product = b.product("Lamp");
  const std::string pin1 = plan_pin_row(b, v2, drawing, product);
  const std::string pin2 = plan_pin_row(b, v2, drawing, product);
  const std::string old_pin = plan_pin_row(b, v2, drawing, product, true);
  const std::string mark = markup_row(b, v2, drawing);
  // This pin belongs to v1 and must survive: it is the single live pin counted below.
  plan_pin_row(b, v1, drawing, product);

  clock().set("2025-10-10T00:00:00Z");
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("versions_delete", {{"id", v2}}), nullptr);
  const auto rows = log_rows(before);
  // The plans tables are logged first and the revision last, one row for each table that had
  // something to delete.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].table, "plan_pins");
  EXPECT_EQ(rows[0].row_id, "*");
  EXPECT_EQ(rows[0].op, "delete");
  const Json pins = Json::parse(*rows[0].new_value);
  EXPECT_EQ(std::set<std::string>(pins.begin(), pins.end()), (std::set<std::string>{pin1, pin2}));
  EXPECT_EQ(rows[0].new_value->find(' '), std::string::npos);
  EXPECT_EQ(rows[1], (LogRow{"2025-10-10T00:00:00+00:00", "plan_markup_elements", "*", "delete", std::nullopt,
                             std::nullopt, "[\"" + mark + "\"]", "manual"}));
  EXPECT_EQ(rows[2], (LogRow{"2025-10-10T00:00:00+00:00", "versions", v2, "delete", std::nullopt, std::nullopt,
                             std::nullopt, "manual"}));
  // The log names only pin1 and pin2, yet old_pin gets the new delete time as well: the rows
  // stamped are more than the rows logged.
  EXPECT_EQ(one("SELECT deleted_at FROM plan_pins WHERE id = '" + old_pin + "'"), "2025-10-10T00:00:00+00:00");
  EXPECT_EQ(one("SELECT COUNT(*) FROM plan_pins WHERE deleted_at IS NULL"), "1");
  // The smallest ordinal is active again, with its presentation.
  EXPECT_EQ(meta("active_version_id"), v1);
  EXPECT_EQ(meta("active_presentation_id"), default_id);
  EXPECT_EQ(meta("updated_at"), "2025-10-10T00:00:00+00:00");

  const Json last = invalid_input("Cannot delete the last revision - every project needs at least one.");
  // The last-revision check comes first: with v1 alone left, even an unknown id gets that message.
  // A second live revision is needed to reach the lookup, so V3 is added before v2 is tried again.
  EXPECT_EQ(err("versions_delete", {{"id", "nope"}}), last);
  version_row(b, "V3", 3);
  EXPECT_EQ(err("versions_delete", {{"id", v2}}), invalid_input("revision not found: " + v2));
}

TEST_F(Revisions, DeleteRemovesPageRastersAndLeavesOtherPointers) {
  auto b = build();
  const std::string v2 = version_row(b, "V2", 2);
  const std::string drawing = drawing_row(b);
  const std::string vd = version_drawing_row(b, v2, drawing);
  const auto pointers =
      std::vector{meta("active_version_id"), meta("active_presentation_id"), meta("active_scheme_id")};
  const int64_t before = last_log_id();
  ok("versions_delete", {{"id", v2}});
  // The count has no condition on deleted_at, so the pages must be gone, not just marked.
  EXPECT_EQ(one("SELECT COUNT(*) FROM drawing_pages"), "0");
  EXPECT_EQ(log_rows(before).at(0).new_value, "[\"" + vd + "\"]");
  EXPECT_EQ(log_rows(before).at(0).table, "version_drawings");
  // v2 was not active, so its delete leaves all three pointers as they were.
  EXPECT_EQ((std::vector{meta("active_version_id"), meta("active_presentation_id"), meta("active_scheme_id")}),
            pointers);
}

}  // namespace
}  // namespace mosk::testing
