// PDF form values, the cached form type, and the filled copies written for
// the desktop's viewer.
#include <gtest/gtest.h>

#include <regex>

#include "files_test.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

// Each test starts with one slot holding one attached PDF. Values are saved under the attachment's
// id, the form type under the hash of its bytes, and filled copies depend on neither.
class PermitFormValues : public PermitFilesTest {
 protected:
  void SetUp() override {
    PermitFilesTest::SetUp();
    slot = new_slot(new_case());
    attachment = attach(slot, pdf("form"))["id"].get<std::string>();
  }
  // The values travel as one string, so a test can send text that is not JSON.
  Answer save(const std::string& id, const std::string& values) {
    return call("byggesak_form_values_set", {{"attachmentId", id}, {"valuesJson", values}});
  }
  Json values_of(const std::string& id) { return ok("byggesak_form_values_get", {{"attachmentId", id}}); }
  Answer write_filled(const std::string& url, const std::string& name) {
    return call("byggesak_write_filled_pdf_temp", {{"dataUrl", url}, {"fileName", name}});
  }
  std::string slot, attachment;
};

TEST_F(PermitFormValues, SaveReplacesTheValuesAfterCommit) {
  EXPECT_TRUE(values_of(attachment).is_null());
  // Empties the event queue, so that the comparison at the end sees only what the saves send.
  take_events();
  clock().set("2025-05-01T12:00:00+00:00");
  int64_t mark = last_log_id();
  Answer first = save(attachment, R"({"Navn":"Kari","Ja":true})");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value.dump(), R"({"attachment_id":")" + attachment +
                                    R"(","values_json":"{\"Navn\":\"Kari\",\"Ja\":true}","updated_at":"2025-05-01T12:00:00+00:00"})");
  EXPECT_EQ(values_of(attachment), first.value);
  clock().set("2025-05-02T12:00:00+00:00");
  // The text is stored as it comes, without being parsed. Even an empty string is kept and does
  // not count as a removal.
  Json second = save(attachment, "not json at all").value;
  EXPECT_EQ(values_of(attachment), second);
  EXPECT_EQ(second["values_json"], "not json at all");
  EXPECT_EQ(save(attachment, "").value["values_json"], "");
  // Three saves leave one row, since each save overwrites the last, but each of them is logged.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_form_values"), 1);
  auto log = log_rows(mark);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (LogRow{"2025-05-01T12:00:00+00:00", "byggesak_form_values", attachment, "upsert",
                            std::nullopt, std::nullopt, std::nullopt, "manual"}));
  EXPECT_EQ(meta("updated_at"), "2025-05-02T12:00:00+00:00");
  const Emitted saved{"byggesak:form-values-saved", Json{{"attachment_id", attachment}}};
  // Every save sends its own event, which names the attachment and leaves out the values.
  EXPECT_EQ(take_events(), (std::vector<Emitted>{saved, saved, saved}));
}

TEST_F(PermitFormValues, ValuesStayWithTheirRevision) {
  save(attachment, R"({"a":"1"})");
  // A second attach to the same slot creates a new attachment id, which starts without values
  // while the older id keeps its own.
  Json newer = attach(slot, pdf("newer"));
  EXPECT_TRUE(values_of(newer["id"]).is_null());
  EXPECT_EQ(values_of(attachment)["values_json"], R"({"a":"1"})");

  // A deleted or unknown attachment takes nothing, and nothing is sent.
  const std::string gone = build().slot_attachment(slot, true);
  take_events();
  int64_t mark = last_log_id();
  for (const std::string& id : {gone, std::string("nope")})
    EXPECT_EQ(save(id, "{}").value, invalid("byggesak attachment not found: " + id));
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_TRUE(take_events().empty());
  // Reading is milder than saving: a deleted attachment gives null here, not an error.
  EXPECT_TRUE(values_of(gone).is_null());
}

TEST_F(PermitFormValues, FormTypeIsACacheOfTheBytes) {
  const std::string hash = sha256_hex(pdf("form"));
  EXPECT_TRUE(ok("byggesak_pdf_form_type_get", {{"hash", hash}}).is_null());
  const auto stamp = meta("updated_at");
  int64_t mark = last_log_id();
  // Each type overwrites the one before. As a cache it is no project change, so neither the log
  // nor the project's stamp may move.
  for (const char* type : {"xfa", "none", "acroform"}) {
    EXPECT_TRUE(ok("byggesak_pdf_form_type_set", {{"hash", hash}, {"formType", type}}).is_null());
    EXPECT_EQ(ok("byggesak_pdf_form_type_get", {{"hash", hash}}), type);
  }
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  // Unknown content changes nothing and is no failure.
  EXPECT_TRUE(ok("byggesak_pdf_form_type_set", {{"hash", "feed"}, {"formType", "xfa"}}).is_null());
  EXPECT_TRUE(ok("byggesak_pdf_form_type_get", {{"hash", "feed"}}).is_null());

  ok("file_close");
  // With the project closed, the type message shows that this check comes first. The match is
  // exact, so upper case or a leading blank is refused.
  for (const char* type : {"AcroForm", "XFA", "", " none"})
    EXPECT_EQ(err("byggesak_pdf_form_type_set", {{"hash", hash}, {"formType", type}}),
              invalid("form_type must be one of: none, acroform, xfa"));
  EXPECT_EQ(err("byggesak_pdf_form_type_set", {{"hash", hash}, {"formType", "none"}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(PermitFormValues, FilledCopiesGetNewNames) {
  // No project is needed.
  ok("file_close");
  // Matches a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  struct Case {
    std::string name, safe;
  };
  // ".pdf" is added unless the name already ends in it, in any case: "form.PDF" stays, but "x.pd"
  // becomes "x.pd.pdf".
  const Case cases[] = {{"Plan: A/B", "Plan_ A_B.pdf"}, {"form.PDF", "form.PDF"}, {"", ".pdf"}, {"x.pd", "x.pd.pdf"}};
  for (const auto& c : cases) {
    const std::string bytes = pdf(c.name);
    // The type in the URL is image/png, yet the call succeeds and the name still ends in a PDF
    // extension.
    const std::string path = write_filled(data_url(bytes, "image/png"), c.name).value;
    const std::string name = std::filesystem::path(path).filename();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temp_dir());
    // The prefix is 21 characters and the UUID 36, so the cleaned name starts at 21 + 36 = 57.
    // ASSERT guards the cuts below, because substr throws when it starts past the end.
    ASSERT_TRUE(name.starts_with("mosk_byggesak_filled_")) << name;
    EXPECT_TRUE(std::regex_match(name.substr(21, 36), uuid)) << name;
    EXPECT_EQ(name.substr(57), "_" + c.safe);
    EXPECT_EQ(contents(path), bytes);
  }
  // The same call twice writes two files.
  const std::string one = write_filled(data_url("x"), "same").value, two = write_filled(data_url("x"), "same").value;
  EXPECT_NE(one, two);
  // An empty payload is valid and gives an empty file.
  EXPECT_EQ(contents(write_filled("data:application/pdf;base64,", "empty").value), "");
}

TEST_F(PermitFormValues, FilledCopyRefusals) {
  struct Case {
    std::string url, message;
  };
  // The rows fail in turn on the upper-case scheme, the missing base64 marker, the missing padding
  // and a size one byte over 52,428,800.
  const Case cases[] = {
      {"DATA:application/pdf;base64,QQ==", "Expected a PDF data URL."},
      {"data:application/pdf,QQ==", "Expected a base64 PDF data URL."},
      {"data:application/pdf;base64,QQ", "Invalid base64: " + base64_fault("QQ")},
      {data_url(std::string(52'428'801, 'x')), "Filled PDF is too large (50.0 MB). Limit is 50 MB."},
  };
  for (const auto& c : cases) EXPECT_EQ(write_filled(c.url, "f").value, invalid(c.message)) << c.message;
  // Every refusal comes before a file is written. The call below then shows that the exact limit
  // is accepted.
  EXPECT_TRUE(temp_names().empty());
  EXPECT_TRUE(write_filled(data_url(std::string(52'428'800, 'x')), "f").ok);
}

}  // namespace
}  // namespace mosk::testing
