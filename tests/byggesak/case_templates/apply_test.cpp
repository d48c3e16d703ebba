// Applying a permit-case template to a case: placement, slot fields, the
// files from the blob folder, and an application that fails as a whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "byggesak/permit_test.h"
#include "util/files.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// Runs byggesak_template_apply against a case in the open project and compares its reply with the
// tables, the change log and the project's updated_at. A template is written straight to disk as
// JSON, with its blob files in a subfolder beside it, so a test can hold content that the save
// command would refuse. Each test writes the template first and then applies it by id. Successful
// and failing replies come back through the same helper, so both are compared as plain JSON.
class PermitTemplateApply : public PermitTest {
 protected:
  fs::path blobs() { return config_dir() / "byggesak_templates" / "blobs"; }
  // The extra fields are copied over the defaults last, so a test can replace them: passing
  // applicability "conditional" overrides "required". Each slot carries position 9 unless
  // overridden, which lets a test see that stored positions don't come from the template.
  static Json slot(const std::string& title, Json fields = Json::object()) {
    Json s = {{"title", title}, {"applicability", "required"}, {"position", 9}};
    for (auto& [k, v] : fields.items()) s[k] = v;
    return s;
  }
  // Only the hash varies; the fixed file name and mime are what the tests later look for on the
  // attachment and in the images table.
  static Json attachment(const std::string& hash) {
    return {{"blob_hash", hash}, {"file_name", "plan.pdf"}, {"mime", "application/pdf"}};
  }
  // Saves a template of the sections (as files, not through the project).
  void write_template(const std::string& id, Json sections) {
    // The blobs folder lies inside the template folder, so this one call makes both, and it does
    // no harm when they already exist.
    fs::create_directories(blobs());
    write_file_bytes(config_dir() / "byggesak_templates" / (id + ".json"),
                     Json({{"id", id}, {"name", id}, {"description", ""}, {"sections", sections}}).dump());
  }
  // Returns the bare value without checking for success, so a failure yields the error object for
  // the caller to compare.
  Json apply(const std::string& case_id, const std::string& id) {
    return call("byggesak_template_apply", {{"caseId", case_id}, {"templateId", id}}).value;
  }
};

TEST_F(PermitTemplateApply, PlacesSectionsAfterTheCaseAndNumbersSlots) {
  const std::string c = new_case();
  new_section(c);
  const std::string second = new_section(c);
  // Leaves a gap in the numbering: the next free place after position 4 is 5, whereas counting the
  // two sections would give 3.
  build().sql("UPDATE byggesak_sections SET position = 4 WHERE id = ?1", second);
  // Positions 7 and 8 give the order of the sections within the template; in the case they are
  // expected to become 5 and 6.
  write_template("t", Json::array(
                          {{{"name", "Drawings"}, {"position", 7}, {"summary", "sum"}, {"notes", nullptr},
                            {"slots", Json::array({slot("Plan", {{"type", "drawing"}, {"applicability", "conditional"},
                                                                 {"applicability_note", "if big"}}),
                                                   slot("Form", {{"source_url", "https://f"}, {"applicability_note", "x"}}),
                                                   slot("Other", {{"type", "Form"}, {"notes", "n"}})})}},
                           {{"name", "Empty"}, {"position", 8}, {"slots", Json::array()}}}));
  // The clock moves only after the setup, so a matching updated_at further down can only come from
  // the apply.
  clock().set("2026-07-01T12:00:00Z");
  const int64_t mark = last_log_id();
  Json applied = apply(c, "t");
  ASSERT_EQ(applied["sections"].size(), 2u) << applied.dump();
  EXPECT_EQ(applied["sections"][0]["position"], 5.0);
  EXPECT_EQ(applied["sections"][1]["position"], 6.0);
  EXPECT_EQ(applied["sections"][0]["origin"], "template");
  EXPECT_EQ(applied["sections"][0]["summary"], "sum");
  EXPECT_EQ(applied["sections"][0]["collapsed"], false);
  const Json& slots = applied["slots"];
  ASSERT_EQ(slots.size(), 3u);
  struct Expect {
    double position;
    std::string type;
    Json note;
  };
  // Positions run 1, 2, 3 in array order in place of the template's 9. A slot with a source_url
  // and no type is expected as "form", while the type "Form" is not matched regardless of case and
  // ends as "file". The note "if big" stays because its slot is conditional; the note "x" on a
  // required slot is dropped.
  const std::vector<Expect> expected = {{1, "drawing", "if big"}, {2, "form", nullptr}, {3, "file", nullptr}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(slots[i]["position"], expected[i].position);
    EXPECT_EQ(slots[i]["type"], expected[i].type);
    EXPECT_EQ(slots[i]["applicability_note"], expected[i].note);
    EXPECT_EQ(slots[i]["status"], "draft");
    // Slots refer to the id of the newly made section; the second section has none, so all three
    // belong to the first.
    EXPECT_EQ(slots[i]["section_id"], applied["sections"][0]["id"]);
  }
  EXPECT_EQ(slots[2]["notes"], "n");
  EXPECT_EQ(applied["attachments"], Json::array());
  // The reply holds the rows as the project now has them.
  Json listed = ok("byggesak_slot_list", {{"caseId", c}});
  // The search compares whole objects, so a reply row that differs from the listed one in a single
  // field is not found.
  for (const auto& s : slots) EXPECT_NE(std::find(listed.begin(), listed.end(), s), listed.end()) << s.dump();
  // Two sections and three slots make five rows; stamping the project adds none.
  EXPECT_EQ(log_rows(mark).size(), 5u);
  EXPECT_EQ(meta("updated_at"), "2026-07-01T12:00:00+00:00");

  // An empty template still stamps the project.
  write_template("empty", Json::array());
  // A new time is needed here, since the earlier apply already left its own stamp.
  clock().set("2026-07-02T12:00:00Z");
  EXPECT_EQ(apply(c, "empty"), Json({{"sections", Json::array()}, {"slots", Json::array()}, {"attachments", Json::array()}}));
  EXPECT_EQ(meta("updated_at"), "2026-07-02T12:00:00+00:00");
}

// A blob that is missing, or whose bytes don't match its hash, costs the slot its file but doesn't
// fail the apply: all three slots are created and only the first gets an attachment.
TEST_F(PermitTemplateApply, AttachesSoundBlobsOnly) {
  const std::string c = new_case();
  const std::string pdf = "%PDF-1.7 site plan";
  // The second hash belongs to the text "other", but the file stored under that name gets
  // different bytes below.
  const std::string hash = sha256_hex(pdf), tampered = sha256_hex("other"), missing = sha256_hex("missing");
  write_template("files", Json::array({{{"name", "S"}, {"position", 1},
                                         {"slots", Json::array({slot("ok", {{"attachment", attachment(hash)}}),
                                                                slot("bad bytes", {{"attachment", attachment(tampered)}}),
                                                                slot("no blob", {{"attachment", attachment(missing)}})})}}}));
  write_file_bytes(blobs() / hash, pdf);
  write_file_bytes(blobs() / tampered, "not what the name says");
  Json applied = apply(c, "files");
  ASSERT_EQ(applied["attachments"].size(), 1u) << applied.dump();
  const Json& a = applied["attachments"][0];
  EXPECT_EQ(a["slot_id"], applied["slots"][0]["id"]);
  EXPECT_EQ(a["blob_hash"], hash);
  EXPECT_EQ(a["file_name"], "plan.pdf");
  EXPECT_EQ(a["is_current"], true);
  // The link runs both ways: the attachment names its slot, and the slot row in the reply already
  // names the attachment as current.
  EXPECT_EQ(applied["slots"][0]["current_attachment_id"], a["id"]);
  EXPECT_TRUE(applied["slots"][1]["current_attachment_id"].is_null());
  EXPECT_TRUE(applied["slots"][2]["current_attachment_id"].is_null());
  // The mime comes from the template's attachment entry, as the blob file itself holds only bytes.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM images WHERE hash = '" + hash + "' AND mime = 'application/pdf'"), 1);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM images WHERE hash = '" + tampered + "'"), 0);
}

TEST_F(PermitTemplateApply, FailsAsAWhole) {
  const std::string c = new_case();
  const std::string gone = new_case();
  ok("byggesak_case_delete", {{"id", gone}});
  // The bad hash sits in the second slot, behind a section and a slot that are valid, so anything
  // written before the failure would show in the counts below.
  write_template("dotted", Json::array({{{"name", "S"}, {"position", 1},
                                          {"slots", Json::array({slot("a"), slot("b", {{"attachment", attachment("x.y")}})})}}}));
  write_file_bytes(config_dir() / "byggesak_templates" / "broken.json", "{");
  // Taken after the other case is deleted, so that the log rows of the setup stay out of the
  // check.
  const int64_t mark = last_log_id();
  const auto stamp = meta("updated_at");
  EXPECT_EQ(apply(c, "dotted"), invalid("invalid id: x.y"));
  // The same template now gives a different error: the case is looked up before the bad hash is
  // reached.
  EXPECT_EQ(apply(gone, "dotted"), invalid("byggesak case not found: " + gone));
  EXPECT_EQ(apply(c, "nope"), invalid("byggesak template not found: nope"));
  EXPECT_EQ(apply(c, "a:b"), invalid("invalid id: a:b"));
  // Only the tag is compared, which leaves the parser's message free to vary.
  EXPECT_EQ(apply(c, "broken")["tag"], "Json");
  // There is no filter on deleted_at, so rows that were inserted and then merely marked deleted
  // would also be counted.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_sections"), 0);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_slots"), 0);
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  ok("file_close");
  EXPECT_EQ(apply(c, "nope"), invalid("byggesak template not found: nope"));  // the template comes first
  // With a readable template the missing project is reported next, ahead of the bad hash "x.y"
  // inside it.
  EXPECT_EQ(apply(c, "dotted"), app_error("NoProjectOpen", "no project is currently open"));
}

}  // namespace
}  // namespace mosk::testing
