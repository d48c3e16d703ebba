// The per-field setters of a slot: type, status, done, notes, applicability
// and category.
#include <gtest/gtest.h>

#include "permit_test.h"

namespace mosk::testing {
namespace {

// Sets the fields of one slot, created anew for each test, through their separate commands, and
// checks the reply together with the logged change. The helper set() is the path for calls that
// must succeed: it fills in the slot's id, runs the command and expects exactly one new log row.
// Refusals go through err() directly, mostly with a log mark around them to show that nothing was
// written. Some tests close the project or sign in part way, because the order in which a command
// checks its value, the library and the project decides which error is returned.
class PermitSlotFields : public PermitTest {
 protected:
  // The base SetUp opens the project, so it has to run before the slot can be created.
  void SetUp() override {
    PermitTest::SetUp();
    slot = new_slot(new_case());
  }
  // Sets one field and returns the slot with the one change row it logged.
  std::pair<Json, LogRow> set(const char* command, Json args) {
    // The mark has to precede the command, or the row it logs would not be found.
    int64_t mark = last_log_id();
    args["id"] = slot;
    Json out = ok(command, args);
    auto rows = log_rows(mark);
    EXPECT_EQ(rows.size(), 1u) << command;
    // EXPECT_EQ does not end the function, so an empty row stands in when nothing was logged;
    // rows[0] would then be out of range. Tests that dereference a field of that row rely on the
    // row being there.
    return {out, rows.empty() ? LogRow{} : rows[0]};
  }
  std::string slot;
};

TEST_F(PermitSlotFields, ClosedSetsAreExactAndListedInOrder) {
  states().app.value.reset();  // refused before the project is looked at
  const std::string status =
      "status must be one of: draft, submitted, under_review, approved, "
      "approved_with_conditions, rejected, needs_revision";
  // Wrong case, a trailing space, an unknown word and an empty string: values are neither trimmed
  // nor folded before the match.
  for (const char* bad : {"Draft", "draft ", "in_review", ""})
    EXPECT_EQ(err("byggesak_slot_set_status", {{"id", "x"}, {"status", bad}}), invalid(status)) << bad;
  EXPECT_EQ(err("byggesak_slot_set_type", {{"id", "x"}, {"slotType", "Form"}}),
            invalid("type must be one of: form, drawing, document, file"));
  EXPECT_EQ(err("byggesak_slot_set_applicability",
                {{"id", "x"}, {"applicability", "optional"}, {"applicabilityNote", nullptr}}),
            invalid("applicability must be one of: required, conditional, not_applicable"));
  // A boolean has no list to be checked against, so this call gets as far as the project and
  // reports that it is closed.
  EXPECT_EQ(err("byggesak_slot_set_done", {{"id", "x"}, {"done", true}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(PermitSlotFields, EachSetterWritesAndLogsItsField) {
  clock().advance_ms(1);
  auto [typed, type_row] = set("byggesak_slot_set_type", {{"slotType", "drawing"}});
  EXPECT_EQ(typed["type"], "drawing");
  EXPECT_EQ(typed["updated_at"], "2025-01-01T00:00:00.001+00:00");
  // The setter logs no old value; only the new one is recorded, as JSON text with its quotes.
  EXPECT_EQ(std::tie(*type_row.field, type_row.old_value, *type_row.new_value),
            std::tie("type", std::nullopt, R"("drawing")"));

  auto [approved, status_row] = set("byggesak_slot_set_status", {{"status", "approved_with_conditions"}});
  EXPECT_EQ(approved["done"], false);  // the status leaves the tick alone
  EXPECT_EQ(*status_row.new_value, R"("approved_with_conditions")");
  auto [done, done_row] = set("byggesak_slot_set_done", {{"done", true}});
  EXPECT_EQ(done["done"], true);
  // The reverse holds as well: ticking the slot leaves its status as it was.
  EXPECT_EQ(done["status"], "approved_with_conditions");
  // Booleans are logged as bare JSON, without quotes.
  EXPECT_EQ(*done_row.new_value, "true");

  auto [blank, blank_row] = set("byggesak_slot_set_notes", {{"notes", "  \t "}});
  EXPECT_TRUE(blank["notes"].is_null());
  EXPECT_EQ(*blank_row.new_value, "null");
  // Notes lose their outer blanks but keep the inner text, and the log holds the trimmed form with
  // its quotes escaped.
  auto [padded, padded_row] = set("byggesak_slot_set_notes", {{"notes", "  call \"Ola\"  "}});
  EXPECT_EQ(padded["notes"], "call \"Ola\"");
  EXPECT_EQ(*padded_row.new_value, R"("call \"Ola\"")");

  // The same value again is still a write.
  clock().advance_ms(1);
  // set() has already required one log row, so the repeat is logged too. The second advance of 1
  // ms makes the stamp .002 for both the slot and the project.
  auto [again, again_row] = set("byggesak_slot_set_type", {{"slotType", "drawing"}});
  EXPECT_EQ(again["updated_at"], "2025-01-01T00:00:00.002+00:00");
  EXPECT_EQ(meta("updated_at"), "2025-01-01T00:00:00.002+00:00");
}

TEST_F(PermitSlotFields, ApplicabilityNoteOnlyOnConditionalSlots) {
  struct Case {
    const char* applicability;
    Json note;
    Json stored;
  };
  // A conditional note keeps its outer blanks when it has text, unlike the slot's notes, which are
  // trimmed. A note of blanks alone becomes null, and the other two values drop whatever note is
  // sent.
  const Case cases[] = {
      {"conditional", "  only if basement  ", "  only if basement  "},
      {"conditional", " \u00a0 ", nullptr},
      {"conditional", nullptr, nullptr},
      {"required", "ignored", nullptr},
      {"not_applicable", "ignored", nullptr},
  };
  // All cases run on the same slot in this order, so the blank note in the second must also clear
  // the text the first one stored.
  for (const auto& c : cases) {
    auto [out, row] =
        set("byggesak_slot_set_applicability", {{"applicability", c.applicability}, {"applicabilityNote", c.note}});
    EXPECT_EQ(out["applicability"], c.applicability);
    EXPECT_EQ(out["applicability_note"], c.stored) << c.note.dump();
    // The note gets no row of its own: the single row names the applicability and its value.
    EXPECT_EQ(*row.field, "applicability");
    EXPECT_EQ(*row.new_value, "\"" + std::string(c.applicability) + "\"");
  }
}

TEST_F(PermitSlotFields, CategoryStandardWhileSignedOutCustomOnlySignedIn) {
  // No library is open yet, so a standard id and its display name are resolved without one.
  auto [std_cat, std_row] = set("byggesak_slot_set_category", {{"categoryId", "drainage_water"}});
  EXPECT_EQ(std_cat["category_id"], "drainage_water");
  EXPECT_EQ(std_cat["category_name"], "Drainage & Water");
  EXPECT_EQ(std::tie(*std_row.field, *std_row.new_value), std::tie("category_id", R"("drainage_water")"));

  int64_t mark = last_log_id();
  EXPECT_EQ(err("byggesak_slot_set_category", {{"id", slot}, {"categoryId", "cat-1"}}),
            invalid("cannot assign a custom category while signed out: cat-1"));
  // An id that is not a standard one gets the custom category answer while signed out, whether or
  // not it exists.
  EXPECT_EQ(err("byggesak_slot_set_category", {{"id", slot}, {"categoryId", "Structural"}}),
            invalid("cannot assign a custom category while signed out: Structural"));
  EXPECT_TRUE(log_rows(mark).empty());

  sign_in();
  auto [custom, custom_row] = set("byggesak_slot_set_category", {{"categoryId", "cat-1"}});
  EXPECT_EQ(custom["category_name"], "Geotechnics");
  EXPECT_EQ(*custom_row.new_value, R"("cat-1")");
  // cat-x is in the library but marked deleted, and cat-2 was never there; both are reported as
  // not found.
  for (const char* missing : {"cat-x", "cat-2"})
    EXPECT_EQ(err("byggesak_slot_set_category", {{"id", slot}, {"categoryId", missing}}),
              invalid(std::string("category not found: ") + missing));
  // The library is asked before the project: a bad category wins over no project.
  states().app.value.reset();
  EXPECT_EQ(err("byggesak_slot_set_category", {{"id", slot}, {"categoryId", "cat-2"}}),
            invalid("category not found: cat-2"));
}

TEST_F(PermitSlotFields, ClearingAndDeletedSlots) {
  set("byggesak_slot_set_category", {{"categoryId", "energy"}});
  // Null clears the name along with the id.
  auto [cleared, row] = set("byggesak_slot_set_category", {{"categoryId", nullptr}});
  EXPECT_TRUE(cleared["category_id"].is_null());
  EXPECT_TRUE(cleared["category_name"].is_null());
  EXPECT_EQ(*row.new_value, "null");

  ok("byggesak_slot_delete", {{"id", slot}});
  int64_t mark = last_log_id();
  const Json gone = invalid("byggesak slot not found: " + slot);
  // These values pass the checks on their own, so the deleted slot is the one reason left to
  // refuse. "other" has to be accepted while signed out for its call to get that far.
  const std::pair<const char*, Json> calls[] = {
      {"byggesak_slot_set_type", {{"slotType", "file"}}},
      {"byggesak_slot_set_status", {{"status", "draft"}}},
      {"byggesak_slot_set_done", {{"done", false}}},
      {"byggesak_slot_set_notes", {{"notes", nullptr}}},
      {"byggesak_slot_set_category", {{"categoryId", "other"}}},
      {"byggesak_slot_set_applicability", {{"applicability", "required"}, {"applicabilityNote", nullptr}}},
  };
  // Taking the pair by value gives a copy that can be changed, since the array itself is const.
  for (auto [name, args] : calls) {
    args["id"] = slot;
    EXPECT_EQ(err(name, args), gone) << name;
  }
  EXPECT_TRUE(log_rows(mark).empty());
}

}  // namespace
}  // namespace mosk::testing
