// Permit cases: create, rename, type, country, deadline inputs, delete.
#include "byggesak/cases/cases.h"

#include <gtest/gtest.h>

#include "permit_test.h"

namespace mosk::testing {
namespace {

// Drives the permit-case commands through the fixture and checks the reply, the stored rows and
// the change log together. Arguments are checked first, then the open project, then whether the
// case is live and readable. A change that is accepted adds its log rows and stamps the project,
// while a refused one leaves both as they were. The review track is partly derived from the case
// type, so several tests follow the track together with its source. Most tests take a log mark
// after their setup, so that only rows written later are compared.
class PermitCases : public PermitTest {};

// The error message lists the types in this order and is compared character by character, so
// adding or moving a type means changing this text too.
const char* kAllowedTypes =
    "ett_trinn_med_ansvar, ramme_ig, uten_ansvarsrett, selvbygger, melding_unntatt, standard, staged, exempt";

TEST_F(PermitCases, CreateTrimsPlacesAfterLiveCasesAndDerivesTheTrack) {
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  Json first = ok("byggesak_case_create", {{"name", "  Garage  "}, {"caseType", nullptr}});
  // The keys are collected in the order of the reply, and comparing vectors makes that order part
  // of the check.
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "case_type", "country", "position", "created_at",
                                            "updated_at", "neighbor_notice_sent_date", "application_submitted_date",
                                            "supplement_requested_date", "supplement_provided_date",
                                            "extended_processing_deadline_date", "permit_granted_date", "review_track",
                                            "review_track_source"}));
  EXPECT_EQ(first["name"], "Garage");
  EXPECT_EQ(first["country"], "NO");
  EXPECT_EQ(first["position"], 1.0);
  EXPECT_EQ(first["created_at"], kNow);
  for (const char* k : {"case_type", "review_track", "review_track_source", "permit_granted_date"})
    EXPECT_TRUE(first[k].is_null()) << k;
  // An insert is one row for the whole case, with no field, old value or new value.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kNow, "byggesak_cases", first["id"], "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  Json second = ok("byggesak_case_create", {{"name", "Annex"}, {"caseType", "ramme_ig"}});
  EXPECT_EQ(second["position"], 2.0);
  // The type "ramme_ig" sets the track to "full" and marks it as derived; "standard" below is an
  // accepted type that leaves the track empty.
  EXPECT_EQ(second["review_track"], "full");
  EXPECT_EQ(second["review_track_source"], "derived");
  Json standard = ok("byggesak_case_create", {{"name", "S"}, {"caseType", "standard"}});
  EXPECT_TRUE(standard["review_track"].is_null());
  EXPECT_EQ(standard["position"], 3.0);

  // A deleted case further down is not counted.
  build().sql("UPDATE byggesak_cases SET position = 5.0, deleted_at = 'x' WHERE id = ?1",
              standard["id"].get<std::string>());
  // The live cases stand at 1 and 2 and the deleted one at 5, so the next place is 3 and not 6.
  EXPECT_EQ(ok("byggesak_case_create", {{"name", "Next"}})["position"], 3.0);
  Json list = ok("byggesak_case_list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Garage");
  EXPECT_EQ(list[2]["name"], "Next");
}

TEST_F(PermitCases, ArgumentChecksComeBeforeTheProject) {
  // The id "x" belongs to no case, so an answer about the argument shows that no lookup came
  // first. The name in the first entry holds the wide blank U+3000 between ordinary ones, so
  // trimming has to cover more than ASCII blanks. An empty case type is refused, whereas null
  // means no type; types and countries are matched with their case.
  const std::pair<const char*, Json> cases[] = {
      {"byggesak_case_create", {{"name", " \u3000 "}, {"caseType", nullptr}}},
      {"byggesak_case_create", {{"name", "A"}, {"caseType", ""}}},
      {"byggesak_case_create", {{"name", "A"}, {"caseType", "Ramme_ig"}}},
      {"byggesak_case_rename", {{"id", "x"}, {"newName", "  "}}},
      {"byggesak_case_set_type", {{"id", "x"}, {"caseType", "other"}}},
      {"byggesak_case_set_country", {{"id", "x"}, {"country", "no"}}},
  };
  // Matched to the calls above by index, so the two arrays must be kept in the same order.
  const Json expected[] = {
      invalid("case name cannot be empty"),
      invalid(std::string("unknown case_type:  (allowed: ") + kAllowedTypes + ")"),
      invalid(std::string("unknown case_type: Ramme_ig (allowed: ") + kAllowedTypes + ")"),
      invalid("case name cannot be empty"),
      invalid(std::string("unknown case_type: other (allowed: ") + kAllowedTypes + ")"),
      invalid("unknown country: no (allowed: NO, BR, ZZ)"),
  };
  states().app.value.reset();  // no project open: the checks still answer
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(err(cases[i].first, cases[i].second), expected[i]) << i;
  // The listing has no argument to refuse, so it gets as far as the missing project.
  EXPECT_EQ(err("byggesak_case_list"), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(PermitCases, RenameTypeAndCountryLogChangesAndSkipUnchangedValues) {
  // The quotes in the name make the escaping in the logged values visible.
  const std::string id = new_case("Say \"hi\"", "ramme_ig");
  int64_t mark = last_log_id();
  // Without this step a wrongly renewed updated_at would equal the old one and go unnoticed.
  clock().advance_ms(1000);
  // The new name is trimmed before it is compared, so the blanks around it don't count as a
  // change.
  Json same = ok("byggesak_case_rename", {{"id", id}, {"newName", " Say \"hi\" "}});
  EXPECT_EQ(same["updated_at"], "2025-01-01T00:00:00+00:00");
  EXPECT_TRUE(log_rows(mark).empty());

  ok("byggesak_case_rename", {{"id", id}, {"newName", "B"}});
  Json exempt = ok("byggesak_case_set_type", {{"id", id}, {"caseType", "exempt"}});
  // The "full" derived from "ramme_ig" goes away with the type that gave it.
  EXPECT_TRUE(exempt["review_track"].is_null());
  EXPECT_TRUE(exempt["review_track_source"].is_null());
  Json cleared = ok("byggesak_case_set_type", {{"id", id}, {"caseType", nullptr}});
  EXPECT_TRUE(cleared["case_type"].is_null());
  EXPECT_EQ(ok("byggesak_case_set_country", {{"id", id}, {"country", "ZZ"}})["country"], "ZZ");
  ok("byggesak_case_set_country", {{"id", id}, {"country", "ZZ"}});  // unchanged: no row
  auto rows = log_rows(mark);
  // One rename, two type changes and one country change make four rows. The review track that was
  // cleared along the way gets no row of its own.
  ASSERT_EQ(rows.size(), 4u);
  // Old and new values are logged as JSON text, so a string keeps its quotes and inner quotes are
  // escaped.
  EXPECT_EQ(std::tie(*rows[0].field, *rows[0].old_value, *rows[0].new_value),
            std::tie("name", R"("Say \"hi\"")", R"("B")"));
  EXPECT_EQ(std::tie(*rows[1].field, *rows[1].old_value, *rows[1].new_value),
            std::tie("case_type", R"("ramme_ig")", R"("exempt")"));
  // A cleared value is logged as the text null, which is different from a row that has no new
  // value at all.
  EXPECT_EQ(std::tie(*rows[2].old_value, *rows[2].new_value), std::tie(R"("exempt")", "null"));
  EXPECT_EQ(std::tie(*rows[3].field, *rows[3].new_value), std::tie("country", R"("ZZ")"));

  // A track the user chose survives a type change; a derived one follows it.
  ok("byggesak_case_set_deadline_inputs", {{"id", id}, {"reviewTrack", "expedited"}});
  // By itself "standard" gives no track, so "expedited" can only be the user's earlier choice.
  Json kept = ok("byggesak_case_set_type", {{"id", id}, {"caseType", "standard"}});
  EXPECT_EQ(kept["review_track"], "expedited");
  EXPECT_EQ(kept["review_track_source"], "manual");
}

TEST_F(PermitCases, AnUnreadableStoredValueCountsAsNoCase) {
  const std::string id = new_case("A", "ramme_ig");
  struct Case {
    const char* column;  // holding a blob, which no lookup reads as text
    const char* command;
    Json args;
  };
  // Each entry damages one column and calls a command that must read it: the old name, the old
  // country or the current track. The arguments are all valid, so the answer can't come from the
  // argument checks.
  const Case cases[] = {
      {"name", "byggesak_case_rename", {{"id", id}, {"newName", "B"}}},
      {"country", "byggesak_case_set_country", {{"id", id}, {"country", "BR"}}},
      {"review_track", "byggesak_case_set_type", {{"id", id}, {"caseType", "exempt"}}},
      {"review_track", "byggesak_case_set_deadline_inputs", {{"id", id}, {"reviewTrack", "full"}}},
  };
  const int64_t mark = last_log_id();
  const auto stamp = meta("updated_at");
  for (const Case& c : cases) {
    // SQLite keeps a blob as a blob even in a text column, so the stored value doesn't turn into a
    // string.
    build().sql(std::string("UPDATE byggesak_cases SET ") + c.column + " = X'07' WHERE id = ?1", id);
    EXPECT_EQ(err(c.command, c.args), invalid("byggesak case not found: " + id)) << c.command;
    // All three columns are put back, so that each round fails through its own column alone.
    build().sql("UPDATE byggesak_cases SET name = 'A', country = 'NO', review_track = 'full' WHERE id = ?1", id);
  }
  EXPECT_TRUE(log_rows(mark).empty());
  // The failed commands must not stamp the project either.
  EXPECT_EQ(meta("updated_at"), stamp);
}

// Tests the rule as a plain function, with no project or fixture: the type and the current track
// with its source go in, and the new pair comes out.
TEST(ReviewTrackRule, Table) {
  using byggesak::cases::resolve_review_track_for_case_type;
  using byggesak::cases::ReviewTrack;
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> type;
    ReviewTrack current, expected;
  };
  // Each pair is the track and its source. A derived track is worked out again, so "full"
  // disappears for "exempt". A manual pair stays, even when its track is empty, and so does a
  // track without a source. With no track and a source other than "manual", the type decides:
  // "ramme_ig" turns the pair with "other" into "full" and "derived".
  const Case cases[] = {
      {"ramme_ig", {}, {"full", "derived"}},
      {"selvbygger", {}, {"full", "derived"}},
      {"standard", {}, {}},
      {none, {}, {}},
      {"exempt", {"full", "derived"}, {}},
      {"standard", {"expedited", "manual"}, {"expedited", "manual"}},
      {"standard", {"expedited", none}, {"expedited", none}},
      {"ramme_ig", {none, "manual"}, {none, "manual"}},
      {"ramme_ig", {none, "other"}, {"full", "derived"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_review_track_for_case_type(c.type, c.current), c.expected) << c.type.value_or("null");
}

// When several inputs are wrong, only the first failure is reported, so the order of the checks is
// part of what is tested.
TEST_F(PermitCases, DeadlineInputsAreCheckedStrictlyInOrder) {
  const std::string id = new_case();
  struct Case {
    Json args;
    std::string message;
  };
  // The first entry has two bad dates and reports the permit date. Dates need padded months and
  // days, must exist in the calendar (2023 has no 29 February) and are not trimmed, which is why
  // one message holds two blanks. The entry with both "Full" and a bad date reports the date, so
  // the track is checked after the dates.
  const Case cases[] = {
      {{{"permitGrantedDate", "2024-13-01"}, {"supplementRequestedDate", "bad"}},
       "permit_granted_date must be YYYY-MM-DD: 2024-13-01"},
      {{{"supplementRequestedDate", "2024-3-1"}}, "supplement_requested_date must be YYYY-MM-DD: 2024-3-1"},
      {{{"neighborNoticeSentDate", "2023-02-29"}}, "neighbor_notice_sent_date must be YYYY-MM-DD: 2023-02-29"},
      {{{"applicationSubmittedDate", "2024-03-01T00:00:00"}},
       "application_submitted_date must be YYYY-MM-DD: 2024-03-01T00:00:00"},
      {{{"extendedProcessingDeadlineDate", " 2024-03-01"}},
       "extended_processing_deadline_date must be YYYY-MM-DD:  2024-03-01"},
      {{{"supplementProvidedDate", "2024-04-01"}},
       "supplement_provided_date requires supplement_requested_date to be set"},
      {{{"supplementRequestedDate", "2024-04-02"}, {"supplementProvidedDate", "2024-04-01"}},
       "supplement_provided_date cannot be earlier than supplement_requested_date"},
      {{{"reviewTrack", "Full"}, {"permitGrantedDate", "2024-02-30"}},
       "permit_granted_date must be YYYY-MM-DD: 2024-02-30"},
      {{{"reviewTrack", "Full"}}, "review_track must be one of: expedited, full"},
  };
  for (const auto& c : cases) {
    // The table is const, so the id is added to a copy.
    Json args = c.args;
    args["id"] = id;
    EXPECT_EQ(err("byggesak_case_set_deadline_inputs", args), invalid(c.message)) << c.args.dump();
  }
  // Leap day, same-day supplement.
  Json stored = ok("byggesak_case_set_deadline_inputs", {{"id", id},
                                                         {"permitGrantedDate", "2024-02-29"},
                                                         {"supplementRequestedDate", "2024-04-01"},
                                                         {"supplementProvidedDate", "2024-04-01"}});
  // 2024 is a leap year, so this passes where 2023-02-29 was refused above.
  EXPECT_EQ(stored["permit_granted_date"], "2024-02-29");
  // The provided date may equal the requested date; only an earlier one is refused.
  EXPECT_EQ(stored["supplement_provided_date"], "2024-04-01");
  // A provided date needs its request in the same call, stored or not.
  EXPECT_EQ(err("byggesak_case_set_deadline_inputs", {{"id", id}, {"supplementProvidedDate", "2024-04-05"}}),
            invalid("supplement_provided_date requires supplement_requested_date to be set"));
}

TEST_F(PermitCases, DeadlineInputsReplaceAllSevenAndTrackTheirSource) {
  const std::string id = new_case("C", "ramme_ig");
  int64_t mark = last_log_id();
  // The case already has "full", derived from its type. Sending the same track again is not a
  // choice by the user, so the source stays "derived".
  Json full = ok("byggesak_case_set_deadline_inputs",
                 {{"id", id}, {"reviewTrack", "full"}, {"applicationSubmittedDate", "2024-03-01"}});
  EXPECT_EQ(full["review_track_source"], "derived");
  Json chosen = ok("byggesak_case_set_deadline_inputs", {{"id", id}, {"reviewTrack", "expedited"}});
  EXPECT_EQ(chosen["review_track"], "expedited");
  // The track now differs from the stored one, and that turns the source to "manual".
  EXPECT_EQ(chosen["review_track_source"], "manual");
  EXPECT_TRUE(chosen["application_submitted_date"].is_null());  // omitted dates are cleared
  // A call with nothing but the id clears the six dates and the track, and the source goes with
  // the track.
  Json cleared = ok("byggesak_case_set_deadline_inputs", {{"id", id}});
  EXPECT_TRUE(cleared["review_track"].is_null());
  EXPECT_TRUE(cleared["review_track_source"].is_null());
  // None before and none after: the provenance is left as it was.
  build().sql("UPDATE byggesak_cases SET review_track_source = 'manual' WHERE id = ?1", id);
  // The track is empty both before and after this call, so the source set directly in the table is
  // still there.
  EXPECT_EQ(ok("byggesak_case_set_deadline_inputs", {{"id", id}})["review_track_source"], "manual");
  auto rows = log_rows(mark);
  // Four calls give four rows. The last one is logged although it changed no value, unlike a
  // rename to the same name, which is skipped.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& r : rows)
    EXPECT_EQ(std::tie(r.op, *r.field, r.old_value, r.new_value),
              std::tie("update", "deadline_inputs", std::nullopt, std::nullopt));
}

TEST_F(PermitCases, DeleteCascadesWithOneTimestampAndOneLogRow) {
  const std::string id = new_case("Doomed");
  const std::string other = new_case("Other");
  // The doomed case gets a slot inside a section, a loose slot and one that is deleted beforehand,
  // so the cascade can't rely on sections to find slots.
  const std::string section = new_section(id);
  const std::string slot = new_slot(id, section);
  const std::string loose = new_slot(id);
  const std::string gone = new_slot(id);
  const std::string kept_slot = new_slot(other);
  auto current = build().slot_attachment(slot);
  // This attachment is already deleted when the case goes, but the rows that hang on it below are
  // still live.
  auto earlier = build().slot_attachment(slot, /*deleted=*/true);
  auto element = build().overlay_element(current);
  // The cascade must also reach this element, whose attachment was deleted earlier; otherwise one
  // live overlay element would remain.
  build().overlay_element(earlier);
  build().form_values(current);
  build().form_values(earlier);
  build().slot_document(loose);
  // One letter is tied to a slot and the next only to the case, so both ways of belonging to the
  // case are covered.
  build().correspondence(id, slot);
  build().correspondence(id);
  build().correspondence(other);
  auto kept_attachment = build().slot_attachment(kept_slot);
  build().form_values(kept_attachment);
  // Deleted before the clock moves, so its own timestamp can be told apart from that of the
  // cascade.
  ok("byggesak_slot_delete", {{"id", gone}});
  ok("byggesak_case_date_setting_set_hidden", {{"caseId", id}, {"categoryId", "review_track"}, {"hidden", true}});
  ok("byggesak_case_date_setting_set_hidden", {{"caseId", other}, {"categoryId", "review_track"}, {"hidden", true}});

  clock().set("2025-06-07T08:09:10Z");
  const std::string kNow = "2025-06-07T08:09:10+00:00";
  int64_t mark = last_log_id();
  EXPECT_TRUE(ok("byggesak_case_delete", {{"id", id}}).is_null());
  // Only the case itself is logged; the sections, slots and other rows that go with it leave no
  // rows of their own.
  EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{kNow, "byggesak_cases", id, "delete", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  // Only the other case's rows are still live.
  const std::pair<const char*, int64_t> live[] = {{"byggesak_sections", 0},         {"byggesak_slots", 1},
                                                  {"byggesak_correspondence", 1},   {"byggesak_slot_attachments", 1},
                                                  {"byggesak_overlay_elements", 0}, {"documents", 0}};
  for (auto [table, n] : live)
    EXPECT_EQ(count_of(std::string("SELECT COUNT(*) FROM ") + table + " WHERE deleted_at IS NULL"), n) << table;
  EXPECT_EQ(query("SELECT deleted_at FROM byggesak_cases WHERE id = '" + id + "'"),
            (std::vector<std::vector<std::string>>{{kNow}}));
  // The two are the slot in the section and the loose one; the slot deleted earlier is not stamped
  // again.
  EXPECT_EQ(
      count_of("SELECT COUNT(*) FROM byggesak_slots WHERE case_id = '" + id + "' AND deleted_at = '" + kNow + "'"), 2);
  EXPECT_NE(query("SELECT deleted_at FROM byggesak_slots WHERE id = '" + gone + "'")[0][0], kNow);
  EXPECT_EQ(query("SELECT deleted_at FROM byggesak_overlay_elements WHERE id = '" + element + "'")[0][0], kNow);
  // The attachment deleted beforehand keeps its first timestamp, even though its overlay element
  // and form values are cleared now.
  EXPECT_EQ(query("SELECT deleted_at FROM byggesak_slot_attachments WHERE id = '" + earlier + "'")[0][0],
            std::string(ProjectBuilder::kBuiltAt));
  // Form values and date settings are read here without a deleted_at filter, so the doomed case's
  // rows must be gone from the tables, not just marked.
  EXPECT_EQ(column_of("SELECT attachment_id FROM byggesak_form_values"), std::vector<std::string>{kept_attachment});
  EXPECT_EQ(column_of("SELECT case_id FROM byggesak_case_date_settings"), std::vector<std::string>{other});

  Json list = ok("byggesak_case_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], other);
  // One argument object serves all five commands. Its values pass the argument checks, the null
  // case type included, so each call gets as far as looking up the case. Deleting the case a
  // second time is an error.
  for (const char* cmd : {"byggesak_case_delete", "byggesak_case_rename", "byggesak_case_set_type",
                          "byggesak_case_set_country", "byggesak_case_set_deadline_inputs"})
    EXPECT_EQ(err(cmd, {{"id", id}, {"newName", "N"}, {"caseType", nullptr}, {"country", "NO"}}),
              invalid("byggesak case not found: " + id))
        << cmd;
}

}  // namespace
}  // namespace mosk::testing
