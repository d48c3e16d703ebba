// Presentations (project schemes): the list, names, deletion with the
// active pointer and revision following, and the active one.
#include <gtest/gtest.h>

#include "presentations/presentations_fixture.h"

namespace mosk::testing {
namespace presentations_presentations_test {

// Drives the presentation commands and compares their replies, errors, table rows, log rows and
// meta stamps. Each test starts from the seeded project, where the default presentation is active.
// Two places record the active choice, the pointer in meta and the presentation id on revision v1,
// so setting or deleting the active presentation has to move both. Where exact stamps matter the
// clock is set first, and the last log id is taken beforehand so that only later rows are
// compared. Some cases damage rows by direct SQL to reach states the commands do not produce here.
class Presentations : public PresentationsTest {};

TEST_F(Presentations, CreateListAndRename) {
  clock().set("2025-02-02T10:00:00Z");
  const int64_t before = last_log_id();
  Json first = ok("presentations_create", {{"name", "  For the client\t"}});
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"name", "For the client"},
                         {"position", 1.0},
                         {"created_at", "2025-02-02T10:00:00+00:00"},
                         {"updated_at", "2025-02-02T10:00:00+00:00"}}));
  const std::string second = create("Second");
  Json list = ok("presentations_list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], default_id);
  EXPECT_EQ(list[1]["id"], first["id"]);
  // New presentations go to the end: the first one created got 1.0, so this one gets 2.0, and the
  // seeded default stays ahead of both.
  EXPECT_EQ(list[2]["position"], 2.0);
  EXPECT_EQ(log_rows(before)[0], (LogRow{"2025-02-02T10:00:00+00:00", "presentations", first["id"], "insert",
                                         std::nullopt, std::nullopt, std::nullopt, "manual"}));
  EXPECT_EQ(meta("updated_at"), "2025-02-02T10:00:00+00:00");

  const int64_t renamed_at = last_log_id();
  EXPECT_EQ(ok("presentations_rename", {{"id", second}, {"newName", " Sec\"ond "}})["name"], "Sec\"ond");
  // Renaming to the name already stored is not skipped: it writes a second log row whose old and
  // new values are equal.
  ok("presentations_rename", {{"id", second}, {"newName", "Sec\"ond"}});
  EXPECT_EQ(log_rows(renamed_at), (std::vector<LogRow>{{"2025-02-02T10:00:00+00:00", "presentations", second, "update",
                                                        "name", "\"Second\"", "\"Sec\\\"ond\"", "manual"},
                                                       {"2025-02-02T10:00:00+00:00", "presentations", second, "update",
                                                        "name", "\"Sec\\\"ond\"", "\"Sec\\\"ond\"", "manual"}}));

  // U+3000 is the ideographic space, so trimming has to cover Unicode blanks, not just ASCII ones,
  // for this name to count as empty.
  EXPECT_EQ(err("presentations_create", {{"name", " \u3000"}}), invalid_input("presentation name cannot be empty"));
  EXPECT_EQ(err("presentations_rename", {{"id", "nope"}, {"newName", "X"}}),
            invalid_input("presentation not found: nope"));
  ok("presentations_delete", {{"id", second}});
  EXPECT_EQ(err("presentations_rename", {{"id", second}, {"newName", "X"}}),
            invalid_input("presentation not found: " + second));
  // A stored name that cannot be read as text counts as no presentation.
  const std::string damaged = first["id"];
  // X'41' is a blob literal, and SQLite keeps a blob as a blob even in a text column, so reading
  // the name as a string fails.
  build().sql("UPDATE presentations SET name = X'41' WHERE id = ?1", damaged);
  EXPECT_EQ(err("presentations_rename", {{"id", damaged}, {"newName", "X"}}),
            invalid_input("presentation not found: " + damaged));
  build().sql("UPDATE presentations SET name = 'A' WHERE id = ?1", damaged);
  EXPECT_TRUE(events().empty());
}

// With the project closed, a blank name still gets the name error; only a usable name reaches the
// check for an open project.
TEST_F(Presentations, BlankNameIsRefusedBeforeTheProject) {
  ok("file_close");
  EXPECT_EQ(err("presentations_create", {{"name", "  "}}), invalid_input("presentation name cannot be empty"));
  EXPECT_EQ(err("presentations_create", {{"name", "X"}})["tag"], "NoProjectOpen");
}

TEST_F(Presentations, DeletingTheActiveOneMovesThePointerAndTheRevision) {
  const std::string other = create("Other");
  const std::string scheme = build().scheme("Blue", "Kitchen");
  ok("presentations_set_room", {{"presentationId", other}, {"room", "Kitchen"}, {"schemeId", scheme}});
  ok("project_scheme_set_active", {{"id", other}});
  EXPECT_EQ(meta("active_presentation_id"), other);
  EXPECT_EQ(version_presentation(v1), other);

  // A later clock sets the delete's stamps apart from those of the setup, so the new updated_at on
  // v1 shows that the delete itself wrote the revision row.
  clock().set("2025-04-04T00:00:00Z");
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("presentations_delete", {{"id", other}}), nullptr);
  EXPECT_EQ(meta("active_presentation_id"), default_id);
  EXPECT_EQ(version_presentation(v1), default_id);
  EXPECT_EQ(one("SELECT updated_at FROM versions WHERE id = '" + v1 + "'"), "2025-04-04T00:00:00+00:00");
  EXPECT_EQ(one("SELECT deleted_at FROM presentations WHERE id = '" + other + "'"), "2025-04-04T00:00:00+00:00");
  // The presentation row survives with deleted_at set, but no mapping rows may remain for it.
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentation_rooms WHERE presentation_id = '" + other + "'"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentation_spaces WHERE presentation_id = '" + other + "'"), "0");
  // One log row covers the whole delete; moving the pointer and the revision adds none.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-04-04T00:00:00+00:00", "presentations", other, "delete",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));

  // A non-active one leaves the pointer and the revision alone.
  const std::string third = create("Third");
  ok("presentations_delete", {{"id", third}});
  EXPECT_EQ(meta("active_presentation_id"), default_id);
  // So does a pointer that cannot be read as text.
  const std::string fourth = create("Fourth");
  build().sql("UPDATE meta SET value = X'41' WHERE key = 'active_presentation_id'");
  // An unreadable pointer is neither an error nor repaired by a delete, whereas
  // project_scheme_get_active does repair one.
  EXPECT_EQ(ok("presentations_delete", {{"id", fourth}}), nullptr);
  EXPECT_EQ(one("SELECT typeof(value) FROM meta WHERE key = 'active_presentation_id'"), "blob");
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", default_id);

  const Json last = invalid_input("Cannot delete the last project scheme \u2014 every project needs at least one.");
  EXPECT_EQ(err("presentations_delete", {{"id", default_id}}), last);
  // Only one live presentation is left here too, so this answer shows that existence is checked
  // before the last-one rule.
  EXPECT_EQ(err("presentations_delete", {{"id", "nope"}}), invalid_input("presentation not found: nope"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentations WHERE deleted_at IS NULL"), "1");
}

// Reading the active presentation can also write: a pointer that leads nowhere is replaced by the
// default's id. Neither the log nor the project's updated_at may show it.
TEST_F(Presentations, TheActiveOneIsRepairedWithoutALogRow) {
  const std::string other = create("Other");
  const auto stamp = meta("updated_at");
  const int64_t before = last_log_id();
  for (const std::string& broken :
       {std::string("DELETE FROM meta WHERE key = 'active_presentation_id'"),
        std::string("UPDATE meta SET value = 'gone' WHERE key = 'active_presentation_id'")}) {
    build().sql(broken);
    EXPECT_EQ(ok("project_scheme_get_active")["id"], default_id) << broken;
    EXPECT_EQ(meta("active_presentation_id"), default_id);
  }
  EXPECT_EQ(ok("project_scheme_get_active")["id"], default_id);
  // A pointer to a presentation that cannot be read is repaired the same way.
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", other);
  build().sql("UPDATE presentations SET name = X'41' WHERE id = ?1", other);
  EXPECT_EQ(ok("project_scheme_get_active")["id"], default_id);
  EXPECT_EQ(meta("active_presentation_id"), default_id);
  build().sql("UPDATE presentations SET name = 'Other' WHERE id = ?1", other);
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", other);
  // Once its name is readable again, the other presentation is returned, so the repair must not
  // pull a good pointer back to the default.
  EXPECT_EQ(ok("project_scheme_get_active")["id"], other);
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);
}

TEST_F(Presentations, SettingTheActiveOneTakesTheEarliestMappedScheme) {
  const std::string other = create("Other");
  auto b = build();
  // Room names run against the mapping order: Attic sorts before Zoo but is mapped a second later.
  // Choosing by room name would give late, choosing by time gives early.
  const std::string early = b.scheme("Early", "Zoo"), late = b.scheme("Late", "Attic");
  clock().set("2025-01-01T00:00:01Z");
  ok("presentations_set_room", {{"presentationId", other}, {"room", "Zoo"}, {"schemeId", early}});
  clock().set("2025-01-01T00:00:02Z");
  ok("presentations_set_room", {{"presentationId", other}, {"room", "Attic"}, {"schemeId", late}});
  const auto scheme_before = meta("active_scheme_id");
  const auto stamp = meta("updated_at");
  const int64_t before = last_log_id();

  EXPECT_EQ(ok("project_scheme_set_active", {{"id", default_id}})["id"], default_id);
  EXPECT_EQ(meta("active_scheme_id"), scheme_before);  // no mappings: unchanged
  EXPECT_EQ(ok("project_scheme_set_active", {{"id", other}})["name"], "Other");
  EXPECT_EQ(meta("active_scheme_id"), early);
  EXPECT_EQ(version_presentation(v1), other);
  // The pointer, the scheme and the revision have all moved by now, yet nothing is logged and the
  // project stamp stays.
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);

  // An unknown id surfaces here as the plain SQLite no-rows error, not as the "presentation not
  // found" text of rename and delete.
  EXPECT_EQ(err("project_scheme_set_active", {{"id", "nope"}}), kQueryNoRows);
  EXPECT_EQ(meta("active_presentation_id"), other);
}

}  // namespace
}  // namespace mosk::testing
