// Case sections: create, rename, delete, reorder and the three setters.
#include <gtest/gtest.h>

#include "permit_test.h"

namespace mosk::testing {
namespace {

// Sends the section commands through the harness against a freshly opened project and checks three
// things together: the JSON reply, the rows added to the change log, and the project's own
// updated_at. The pattern is to take a mark with last_log_id, run commands, then read
// log_rows(mark), so setup that logs has to come before the mark. Time moves by explicit clock
// advances, which makes each expected timestamp exact. Refused calls are expected to leave the log
// as it was.
class PermitSections : public PermitTest {};

TEST_F(PermitSections, CreateChecksNameOriginAndCaseAndAppends) {
  const std::string c = new_case();
  // The padding includes a no-break space, so trimming has to cover Unicode blanks as well as
  // ASCII ones.
  Json first = ok("byggesak_section_create", {{"caseId", c}, {"name", "  Drawings \u00a0"}, {"origin", nullptr}});
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  // Comparing vectors fixes the order of the keys in the reply as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "name", "position", "collapsed", "created_at",
                                            "updated_at", "origin", "summary", "notes"}));
  EXPECT_EQ(first["name"], "Drawings");
  // A null origin is stored as "custom".
  EXPECT_EQ(first["origin"], "custom");
  EXPECT_EQ(first["position"], 1.0);
  EXPECT_EQ(first["collapsed"], false);
  EXPECT_TRUE(first["summary"].is_null());
  Json forms = ok("byggesak_section_create", {{"caseId", c}, {"name", "Forms"}, {"origin", "standard_forms"}});
  EXPECT_EQ(forms["position"], 2.0);
  EXPECT_EQ(forms["origin"], "standard_forms");
  // Another case starts at 1.0; after deleting the last section the next goes after the largest live one.
  EXPECT_EQ(ok("byggesak_section_create", {{"caseId", new_case()}, {"name", "X"}, {"origin", "template"}})["position"],
            1.0);
  // Only "Drawings" at 1.0 stays live, so the next section gets 1.0 + 1 = 2.0, the same number the
  // deleted one had.
  ok("byggesak_section_delete", {{"id", forms["id"]}});
  EXPECT_EQ(ok("byggesak_section_create", {{"caseId", c}, {"name", "Y"}, {"origin", nullptr}})["position"], 2.0);

  const std::string origins = "origin must be one of: template, custom, standard_forms";
  // The match is exact: a capital, a leading space, a hyphen for the underscore and an empty
  // string are each refused. Unlike null, the empty string does not fall back to "custom".
  for (const char* origin : {"Custom", " custom", "standard-forms", ""})
    EXPECT_EQ(err("byggesak_section_create", {{"caseId", c}, {"name", "N"}, {"origin", origin}}), invalid(origins));
  EXPECT_EQ(err("byggesak_section_create", {{"caseId", c}, {"name", " \t"}, {"origin", nullptr}}),
            invalid("section name cannot be empty"));
  ok("byggesak_case_delete", {{"id", c}});
  // Taken after the case is deleted, because that command may log a row of its own.
  int64_t mark = last_log_id();
  EXPECT_EQ(err("byggesak_section_create", {{"caseId", c}, {"name", "N"}, {"origin", nullptr}}),
            invalid("byggesak case not found: " + c));
  EXPECT_EQ(err("byggesak_section_create", {{"caseId", "nope"}, {"name", "N"}, {"origin", nullptr}}),
            invalid("byggesak case not found: nope"));
  EXPECT_TRUE(log_rows(mark).empty());
}

TEST_F(PermitSections, RenameDeleteAndTheSetters) {
  const std::string c = new_case();
  const std::string s = new_section(c, "Old");
  new_slot(c, s);
  // Moves the clock off the creation time, so a write by the next rename would show in updated_at.
  clock().advance_ms(500);
  int64_t mark = last_log_id();
  // The new name is trimmed before it is compared with the stored one. " Old " becomes "Old",
  // nothing is written, and the stamp stays at the creation time.
  EXPECT_EQ(ok("byggesak_section_rename", {{"id", s}, {"newName", " Old "}})["updated_at"],
            "2025-01-01T00:00:00+00:00");
  EXPECT_TRUE(log_rows(mark).empty());
  // The quotes inside the name check that the log holds escaped JSON text, not the bare string.
  ok("byggesak_section_rename", {{"id", s}, {"newName", "New \"one\""}});
  // U+3000, the ideographic space, counts as blank too, so these notes are stored as null.
  Json notes = ok("byggesak_section_set_notes", {{"id", s}, {"notes", " \u3000 "}});
  EXPECT_TRUE(notes["notes"].is_null());
  EXPECT_EQ(ok("byggesak_section_set_summary", {{"id", s}, {"summary", "  short  "}})["summary"], "short");
  ok("byggesak_section_set_summary", {{"id", s}, {"summary", nullptr}});
  auto rows = log_rows(mark);
  // Rename, notes, summary set and summary cleared give four rows. The rename to the same name ran
  // after the mark as well and adds none. ASSERT stops here on a wrong count, before the rows are
  // indexed.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::tie(*rows[0].field, *rows[0].old_value, *rows[0].new_value),
            std::tie("name", R"("Old")", R"("New \"one\"")"));
  // The old value is absent for notes, while a cleared new value is the JSON text "null". Absent
  // and "null" are different things in a log row; the rename above does record its old value.
  EXPECT_EQ(std::tie(*rows[1].field, rows[1].old_value, *rows[1].new_value), std::tie("notes", std::nullopt, "null"));
  EXPECT_EQ(std::tie(*rows[2].field, *rows[2].new_value), std::tie("summary", R"("short")"));
  EXPECT_EQ(*rows[3].new_value, "null");

  // Folding a group moves the section's own stamp but neither the log nor meta.
  clock().advance_ms(500);
  // Read after the clock has moved. The last logged write was at 500 ms, so a fold that touched
  // the project's stamp would change it to the one second mark.
  auto stamp = meta("updated_at");
  mark = last_log_id();
  Json folded = ok("byggesak_section_set_collapsed", {{"id", s}, {"collapsed", true}});
  EXPECT_EQ(folded["collapsed"], true);
  // Two advances of 500 ms since the start make exactly one second.
  EXPECT_EQ(folded["updated_at"], "2025-01-01T00:00:01+00:00");
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  // Deleting keeps the slots in the case, outside every section, where they were.
  ok("byggesak_section_delete", {{"id", s}});
  Json slots = ok("byggesak_slot_list", {{"caseId", c}});
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_TRUE(slots[0]["section_id"].is_null());
  EXPECT_EQ(slots[0]["position"], 1.0);
  EXPECT_EQ(ok("byggesak_section_list", {{"caseId", c}}), Json::array());
  // Every command that takes a section id gives this same answer for a deleted one, even when the
  // new value is null.
  const Json gone = invalid("byggesak section not found: " + s);
  EXPECT_EQ(err("byggesak_section_delete", {{"id", s}}), gone);
  EXPECT_EQ(err("byggesak_section_rename", {{"id", s}, {"newName", "N"}}), gone);
  EXPECT_EQ(err("byggesak_section_set_collapsed", {{"id", s}, {"collapsed", false}}), gone);
  EXPECT_EQ(err("byggesak_section_set_notes", {{"id", s}, {"notes", "n"}}), gone);
  EXPECT_EQ(err("byggesak_section_set_summary", {{"id", s}, {"summary", nullptr}}), gone);
  // Listing does not check the case: an unknown id gives an empty list, not an error.
  EXPECT_EQ(ok("byggesak_section_list", {{"caseId", "no such case"}}), Json::array());
}

TEST_F(PermitSections, RenameOfANameThatCannotBeReadIsNotFound) {
  const std::string s = new_section(new_case());
  // SQLite keeps a blob literal as a blob, so the name no longer reads back as text. Rename needs
  // the old name for its comparison and its log row, and a failed read is answered like a missing
  // section.
  build().sql("UPDATE byggesak_sections SET name = X'07' WHERE id = ?1", s);
  const int64_t mark = last_log_id();
  EXPECT_EQ(err("byggesak_section_rename", {{"id", s}, {"newName", "N"}}), invalid("byggesak section not found: " + s));
  EXPECT_TRUE(log_rows(mark).empty());
}

TEST_F(PermitSections, ReorderNeedsTheWholeSetAndRenumbers) {
  const std::string c = new_case();
  const std::string a = new_section(c, "A"), b = new_section(c, "B"), d = new_section(c, "D");
  const std::string other = new_section(new_case(), "Other");
  const std::string kMismatch = "byggesak_section_reorder: id set mismatch (actual: 3 ids, requested: ";
  // One id too few, one too many, and the right number with a section of another case in place of
  // d. The last gives "3 ids" on both sides, which shows that the ids are compared and not just
  // their count.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{a, b}, "2 ids)"}, {{a, b, d, other}, "4 ids)"}, {{a, b, other}, "3 ids)"}};
  int64_t mark = last_log_id();
  for (const auto& [ids, tail] : bad)
    EXPECT_EQ(err("byggesak_section_reorder", {{"caseId", c}, {"orderedIds", ids}}), invalid(kMismatch + tail));
  EXPECT_TRUE(log_rows(mark).empty());

  // The repeat is accepted because the distinct ids are still a, b and d. Positions follow the
  // list index: d gets 1.0, a 2.0, b 3.0, then d again 4.0, so the reply is ordered a, b, d.
  Json reordered = ok("byggesak_section_reorder", {{"caseId", c}, {"orderedIds", {d, a, b, d}}});
  ASSERT_EQ(reordered.size(), 3u);
  EXPECT_EQ(reordered[0]["id"], a);
  EXPECT_EQ(reordered[0]["position"], 2.0);
  EXPECT_EQ(reordered[2]["id"], d);
  EXPECT_EQ(reordered[2]["position"], 4.0);  // the last entry of a repeated id wins
  auto rows = log_rows(mark);
  ASSERT_EQ(rows.size(), 1u);
  // A reorder is logged as one row for the whole group, with "*" where a row id would stand. Its
  // new value is the list as it was sent, the repeated d included.
  EXPECT_EQ(rows[0].row_id, "*");
  EXPECT_EQ(rows[0].op, "reorder");
  EXPECT_EQ(*rows[0].new_value, "[\"" + d + "\",\"" + a + "\",\"" + b + "\",\"" + d + "\"]");

  // An empty case with an empty list still logs and stamps.
  const std::string empty = new_case();
  // The case was created before this advance, so a project stamp of one second can only come from
  // the reorder.
  clock().advance_ms(1000);
  mark = last_log_id();
  EXPECT_EQ(ok("byggesak_section_reorder", {{"caseId", empty}, {"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(log_rows(mark).size(), 1u);
  EXPECT_EQ(meta("updated_at"), "2025-01-01T00:00:01+00:00");
}

TEST_F(PermitSections, EveryCommandNeedsAProject) {
  states().app.value.reset();
  // The arguments are well formed, and the ids exist nowhere. The answer has to be the missing
  // project, not an unknown id.
  const std::pair<const char*, Json> calls[] = {
      {"byggesak_section_list", {{"caseId", "c"}}},
      {"byggesak_section_create", {{"caseId", "c"}, {"name", "N"}, {"origin", nullptr}}},
      {"byggesak_section_rename", {{"id", "s"}, {"newName", "N"}}},
      {"byggesak_section_delete", {{"id", "s"}}},
      {"byggesak_section_reorder", {{"caseId", "c"}, {"orderedIds", Json::array()}}},
      {"byggesak_section_set_collapsed", {{"id", "s"}, {"collapsed", true}}},
      {"byggesak_section_set_notes", {{"id", "s"}, {"notes", nullptr}}},
      {"byggesak_section_set_summary", {{"id", "s"}, {"summary", nullptr}}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(err(name, args), app_error("NoProjectOpen", "no project is currently open")) << name;
}

}  // namespace
}  // namespace mosk::testing
