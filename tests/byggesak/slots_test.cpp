// Checklist slots: create, rename, delete with what hangs on a slot, reorder.
#include <gtest/gtest.h>

#include <algorithm>

#include "permit_test.h"

namespace mosk::testing {
namespace {

// Covers the life of a slot through the commands: creation with its derived type and position,
// refusals, renaming, deletion together with the rows that hang on it, and reordering. Positions
// belong to a group, which is one section or the slots of a case outside every section, while the
// list and the reorder reply span the whole case. States the commands are not used for, such as
// fractional positions, attachments and letters, are put in place through build(). Log marks and a
// moved clock then show which rows a command touched.
class PermitSlots : public PermitTest {};

TEST_F(PermitSlots, CreateDerivesTypeAndPlacesPerGroup) {
  const std::string c = new_case();
  const std::string s1 = new_section(c), s2 = new_section(c);
  // Title and address are both trimmed. A slot with an address becomes a "form".
  Json form = ok("byggesak_slot_create",
                 {{"caseId", c}, {"sectionId", s1}, {"title", " Site plan "}, {"sourceUrl", "  https://x.no/f  "}});
  std::vector<std::string> keys;
  for (auto& [k, v] : form.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "section_id", "title", "done", "applicability",
                                            "applicability_note", "status", "notes", "position", "created_at",
                                            "updated_at", "source_url", "current_attachment_id", "category_id",
                                            "category_name", "type", "current_document_id"}));
  EXPECT_EQ(form["title"], "Site plan");
  EXPECT_EQ(form["source_url"], "https://x.no/f");
  EXPECT_EQ(form["type"], "form");
  EXPECT_EQ(form["status"], "draft");
  EXPECT_EQ(form["applicability"], "required");
  EXPECT_EQ(form["done"], false);
  EXPECT_EQ(form["position"], 1.0);
  // A blank address counts as none: it is stored as null and the type becomes "file". The position
  // is 1.0 again because slots without a section form a group of their own.
  Json file =
      ok("byggesak_slot_create", {{"caseId", c}, {"sectionId", nullptr}, {"title", "Loose"}, {"sourceUrl", " "}});
  EXPECT_EQ(file["type"], "file");
  EXPECT_TRUE(file["source_url"].is_null());
  EXPECT_EQ(file["position"], 1.0);
  EXPECT_EQ(ok("byggesak_slot_create",
               {{"caseId", c}, {"sectionId", s2}, {"title", "T"}, {"sourceUrl", nullptr}})["position"],
            1.0);
  // A fractional position tells two rules apart. The next slot in s1 gets the largest plus one,
  // 2.5 + 1 = 3.5; counting the slots would have given 2.0.
  build().sql("UPDATE byggesak_slots SET position = 2.5 WHERE id = ?1", form["id"].get<std::string>());
  const std::string appended = new_slot(c, s1);
  Json list = ok("byggesak_slot_list", {{"caseId", c}});
  ASSERT_EQ(list.size(), 4u);
  // The list is ordered by position across groups: 1.0, 1.0, 2.5, 3.5.
  EXPECT_EQ(list.back()["id"], appended);
  EXPECT_EQ(list.back()["position"], 3.5);
}

TEST_F(PermitSlots, CreateRefusesBadTitleSectionAndCase) {
  const std::string c = new_case(), other = new_case();
  // This section is live but belongs to the other case, which has its own message, distinct from
  // that of a deleted section.
  const std::string foreign = new_section(other);
  const std::string dropped = new_section(c);
  ok("byggesak_section_delete", {{"id", dropped}});
  const std::string gone = new_case();
  ok("byggesak_case_delete", {{"id", gone}});
  // The setup above goes through logging commands, so the mark comes after it.
  int64_t mark = last_log_id();
  auto create = [&](Json case_id, Json section, const char* title = "T") {
    return err("byggesak_slot_create",
               {{"caseId", case_id}, {"sectionId", section}, {"title", title}, {"sourceUrl", nullptr}});
  };
  // U+2028, the line separator, is trimmed as a blank, which leaves nothing of the title.
  EXPECT_EQ(create(c, nullptr, " \u2028 "), invalid("slot title cannot be empty"));
  EXPECT_EQ(create(c, foreign), invalid("section belongs to a different byggesak case"));
  EXPECT_EQ(create(c, dropped), invalid("byggesak section not found: " + dropped));
  // The case is not looked up: an unknown one fails on the foreign key.
  EXPECT_EQ(create("nope", nullptr)["tag"], "Sqlite");
  EXPECT_TRUE(log_rows(mark).empty());
  // No slot was made successfully so far, so the table has to be empty, not merely unchanged.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_slots"), 0);
  // A deleted case is not refused, and its slots stay listed by its id.
  Json made = ok("byggesak_slot_create", {{"caseId", gone}, {"sectionId", nullptr}, {"title", "T"}, {"sourceUrl", nullptr}});
  EXPECT_EQ(ok("byggesak_slot_list", {{"caseId", gone}})[0]["id"], made["id"]);
}

TEST_F(PermitSlots, RenameAndDeleteWithChildren) {
  const std::string c = new_case();
  const std::string slot = new_slot(c, nullptr, "Old");
  const std::string neighbour = new_slot(c);
  int64_t mark = last_log_id();
  // The trimmed title equals the stored one, so this is no change and logs nothing.
  ok("byggesak_slot_rename", {{"id", slot}, {"newTitle", "  Old  "}});
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(ok("byggesak_slot_rename", {{"id", slot}, {"newTitle", "New"}})["title"], "New");
  EXPECT_EQ(*log_rows(mark).at(0).old_value, R"("Old")");
  EXPECT_EQ(err("byggesak_slot_rename", {{"id", slot}, {"newTitle", ""}}), invalid("slot title cannot be empty"));

  auto current = build().slot_attachment(slot);
  // This attachment is already deleted, with the builder's own time as its stamp. Its overlay
  // element and form values are still there and have to go with the slot.
  auto earlier = build().slot_attachment(slot, true);
  auto on_current = build().overlay_element(current);
  auto on_earlier = build().overlay_element(earlier);
  build().form_values(current);
  build().form_values(earlier);
  auto doc = build().slot_document(slot);
  auto linked = build().correspondence(c, slot);
  // A letter of the same case that is not tied to the slot, to show that the deletion follows the
  // slot and not the case.
  auto unlinked = build().correspondence(c);
  // The neighbour's form values have to survive, which catches a delete that is too wide.
  auto other_attachment = build().slot_attachment(neighbour);
  build().form_values(other_attachment);

  // A time unlike the builder's, so each deleted_at tells whether this deletion set it.
  clock().set("2025-05-05T05:05:05Z");
  const std::string kNow = "2025-05-05T05:05:05+00:00";
  mark = last_log_id();
  EXPECT_TRUE(ok("byggesak_slot_delete", {{"id", slot}}).is_null());
  // The whole log is one row for the slot, without field or values; the attachments, document and
  // letter deleted with it are not logged.
  EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{kNow, "byggesak_slots", slot, "delete", {}, {}, {}, "manual"}}));
  auto deleted_at = [&](const char* table, const std::string& id) {
    return query(std::string("SELECT deleted_at FROM ") + table + " WHERE id = '" + id + "'").at(0).at(0);
  };
  EXPECT_EQ(deleted_at("byggesak_slots", slot), kNow);
  EXPECT_EQ(deleted_at("byggesak_slot_attachments", current), kNow);
  // An earlier deletion keeps its own time: only live attachments are stamped.
  EXPECT_EQ(deleted_at("byggesak_slot_attachments", earlier), std::string(ProjectBuilder::kBuiltAt));
  EXPECT_EQ(deleted_at("byggesak_overlay_elements", on_current), kNow);
  // The element on the already deleted attachment is stamped now, so the elements are found
  // through all of the slot's attachments, not just the live ones.
  EXPECT_EQ(deleted_at("byggesak_overlay_elements", on_earlier), kNow);
  EXPECT_EQ(deleted_at("documents", doc), kNow);
  EXPECT_EQ(deleted_at("byggesak_correspondence", linked), kNow);
  EXPECT_EQ(deleted_at("byggesak_correspondence", unlinked), "NULL");
  // Form values are removed outright instead of being stamped, for both attachments of the slot.
  // The neighbour's row is the one left.
  EXPECT_EQ(column_of("SELECT attachment_id FROM byggesak_form_values"), std::vector<std::string>{other_attachment});
  EXPECT_EQ(err("byggesak_slot_delete", {{"id", slot}}), invalid("byggesak slot not found: " + slot));
  EXPECT_EQ(err("byggesak_slot_rename", {{"id", slot}, {"newTitle", "N"}}),
            invalid("byggesak slot not found: " + slot));
}

TEST_F(PermitSlots, ReorderOneGroupAndAnswerTheWholeCase) {
  const std::string c = new_case();
  const std::string s = new_section(c);
  const std::string in1 = new_slot(c, s), in2 = new_slot(c, s);
  const std::string out1 = new_slot(c), out2 = new_slot(c), out3 = new_slot(c);
  // Null selects the slots outside every section, so the actual count is 3 although the case holds
  // five.
  EXPECT_EQ(err("byggesak_slot_reorder", {{"caseId", c}, {"sectionId", nullptr}, {"orderedIds", {out1, out2}}}),
            invalid("byggesak_slot_reorder: id set mismatch (actual: 3 ids, requested: 2 ids)"));
  // Both counts are 2, but out1 is not in this section, so the ids do not match.
  EXPECT_EQ(err("byggesak_slot_reorder", {{"caseId", c}, {"sectionId", s}, {"orderedIds", {in1, out1}}}),
            invalid("byggesak_slot_reorder: id set mismatch (actual: 2 ids, requested: 2 ids)"));
  int64_t mark = last_log_id();
  // The listed slots get 1.0, 2.0 and 3.0 in the order given. in1 and in2 keep 1.0 and 2.0, as
  // their group is not part of the call, yet the reply includes them.
  Json all = ok("byggesak_slot_reorder", {{"caseId", c}, {"sectionId", nullptr}, {"orderedIds", {out3, out1, out2}}});
  ASSERT_EQ(all.size(), 5u);
  std::vector<std::pair<std::string, double>> got;
  for (const auto& slot : all) got.emplace_back(slot["id"], slot["position"]);
  // Ties on position fall back to creation order (all made at the same time here, so the stored order).
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, double>{in1, 1.0}), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, double>{out3, 1.0}), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, double>{out2, 3.0}), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), std::pair<std::string, double>{in2, 2.0}), 1);
  EXPECT_EQ(*log_rows(mark).at(0).new_value, "[\"" + out3 + "\",\"" + out1 + "\",\"" + out2 + "\"]");
  // An empty group with an empty list still logs.
  const std::string empty_section = new_section(c);
  // Set after the section is created, so that the one row counted below is the reorder's.
  mark = last_log_id();
  EXPECT_EQ(
      ok("byggesak_slot_reorder", {{"caseId", c}, {"sectionId", empty_section}, {"orderedIds", Json::array()}}).size(),
      5u);
  EXPECT_EQ(log_rows(mark).size(), 1u);
  EXPECT_EQ(ok("byggesak_slot_list", {{"caseId", "none"}}), Json::array());
}

}  // namespace
}  // namespace mosk::testing
