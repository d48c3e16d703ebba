// Correspondence: the field rules, create/update/delete, the attached file,
// its copy, and the newest entry of the project.
#include <gtest/gtest.h>

#include "byggesak/correspondence.h"
#include "files_test.h"
#include "state/project_access.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Lets a table cell hold either null or a string: null becomes an empty optional, and any JSON
// type other than a string makes get throw.
std::optional<std::string> text_or_none(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

// Each test starts with one case of its own, and the helpers send commands by name and hand back
// the answer, so success and refusal can both be compared. The attach here hides the slot helper
// of the same name in PermitFilesTest: it takes an entry id and a finished data URL, not raw
// bytes.
class PermitCorrespondence : public PermitFilesTest {
 protected:
  void SetUp() override {
    // new_case() comes from the base fixture, so the base set-up has to finish before it is
    // called.
    PermitFilesTest::SetUp();
    case_id = new_case();
  }
  // Holds just the four values that create and update share. The caller adds caseId and slotId for
  // a create, or id for an update.
  Json fields(Json direction = "in", Json date = "2024-05-01", Json counterpart = nullptr, Json note = nullptr) {
    return {{"direction", direction}, {"counterpart", counterpart}, {"correspondenceDate", date}, {"note", note}};
  }
  // The fields are taken by value, so the two ids added here do not reach the caller's object.
  Answer create(Json case_id_arg, Json slot_id, Json f) {
    f["caseId"] = case_id_arg;
    f["slotId"] = slot_id;
    return call("byggesak_correspondence_create", f);
  }
  // For tests that need an entry and do not expect a refusal. ASSERT macros need a void function,
  // so a failed create is reported by EXPECT and its error value is still returned.
  Json entry(const std::string& date = "2024-05-01", const std::string& direction = "in") {
    Answer a = create(case_id, nullptr, fields(direction, date));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The URL is sent as given, which lets tests pass malformed ones.
  Answer attach(const std::string& id, const std::string& url, const std::string& name = "letter.pdf") {
    return call("byggesak_correspondence_attach_file", {{"id", id}, {"fileName", name}, {"dataUrl", url}});
  }
  std::string case_id;
};

TEST_F(PermitCorrespondence, FieldRulesComeFirst) {
  struct Case {
    Json direction, date;
    std::string message;
  };
  // The second row breaks both rules, "Out" and "bad", and expects the direction message, so
  // direction is checked before the date. Matching is exact: other case or a leading space is
  // refused. Dates must exist in the calendar and have two-digit months and days.
  const Case cases[] = {
      {"IN", "2024-05-01", "direction must be one of: in, out"},
      {"Out", "bad", "direction must be one of: in, out"},
      {" in", "2024-05-01", "direction must be one of: in, out"},
      {"in", "2024-02-30", "correspondence_date must be YYYY-MM-DD: 2024-02-30"},
      {"in", "2024-13-01", "correspondence_date must be YYYY-MM-DD: 2024-13-01"},
      {"in", "2024-05-01T10:00", "correspondence_date must be YYYY-MM-DD: 2024-05-01T10:00"},
      {"out", "2024-5-1", "correspondence_date must be YYYY-MM-DD: 2024-5-1"},
  };
  // With the project closed, a field message can only appear if the check runs before the project
  // is needed.
  ok("file_close");
  for (const auto& c : cases) {
    EXPECT_EQ(create(case_id, nullptr, fields(c.direction, c.date)).value, invalid(c.message));
    // The fields carry no id, so the lambda adds one. No entry "x" exists, yet the field message
    // is expected, not a complaint about the id.
    EXPECT_EQ(err("byggesak_correspondence_update", [&] {
                Json f = fields(c.direction, c.date);
                f["id"] = "x";
                return f;
              }()),
              invalid(c.message));
  }
  // Checked before the project: a good value then meets the closed project.
  EXPECT_EQ(create(case_id, nullptr, fields("in", "2024-02-29")).value,
            app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(PermitCorrespondence, CreateTrimsAndChecksCaseAndSlot) {
  // A fixed clock lets the entry, the log row and the project's stamp be compared with exact text.
  clock().set("2025-04-01T09:00:00+00:00");
  const std::string slot = new_slot(case_id);
  Json made = create(case_id, slot, fields("out", "2024-02-29", "  Kommunen \u00a0", "   ")).value;
  // Keys are gathered in iteration order, so the comparison fixes their order as well as their
  // names.
  std::vector<std::string> keys;
  for (auto& [k, v] : made.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "slot_id", "direction", "counterpart",
                                            "correspondence_date", "note", "blob_hash", "file_name", "file_mime",
                                            "created_at", "updated_at"}));
  EXPECT_EQ(made["counterpart"], "Kommunen");
  EXPECT_TRUE(made["note"].is_null());
  EXPECT_EQ(made["slot_id"], slot);
  EXPECT_EQ(made["correspondence_date"], "2024-02-29");
  EXPECT_EQ(made["created_at"], "2025-04-01T09:00:00+00:00");
  EXPECT_EQ(meta("updated_at"), "2025-04-01T09:00:00+00:00");
  // An insert is logged as one row with no field name and no values.
  EXPECT_EQ(log_rows().back(), (LogRow{"2025-04-01T09:00:00+00:00", "byggesak_correspondence", made["id"], "insert",
                                       std::nullopt, std::nullopt, std::nullopt, "manual"}));

  // Prepares a slot of another case, a deleted slot and a deleted case. All of them are made
  // before the mark below, because making them may write log rows too.
  const std::string other_case = new_case();
  const std::string foreign = new_slot(other_case);
  const std::string dropped = new_slot(case_id);
  ok("byggesak_slot_delete", {{"id", dropped}});
  const std::string gone_case = new_case();
  ok("byggesak_case_delete", {{"id", gone_case}});
  int64_t mark = last_log_id();
  const auto stamp = meta("updated_at");
  EXPECT_EQ(create(case_id, foreign, fields()).value, invalid("slot belongs to a different byggesak case"));
  // A deleted slot gets the same answer as an id that never existed; the "different case" message
  // is for a slot that is still live.
  EXPECT_EQ(create(case_id, dropped, fields()).value, invalid("byggesak slot not found: " + dropped));
  EXPECT_EQ(create(case_id, "nope", fields()).value, invalid("byggesak slot not found: nope"));
  // Without a slot only the foreign key guards the case id.
  EXPECT_EQ(create("nope", nullptr, fields()).value["tag"], "Sqlite");
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  // Only the first create left a row, so none of the four refused ones wrote anything.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_correspondence"), 1);
  // A soft-deleted case is accepted.
  Json late = create(gone_case, nullptr, fields()).value;
  EXPECT_EQ(late["case_id"], gone_case);
}

// The list runs from the newest correspondence date to the oldest, and within one date the
// later-created entry comes first.
TEST_F(PermitCorrespondence, ListUpdateAndDelete) {
  clock().set("2025-01-01T00:00:00+00:00");
  Json older = entry("2024-03-01");
  Json same_day_first = entry("2024-04-01");
  // Gives the two entries of 2024-04-01 different creation times. Without this step their creation
  // stamps would tie, and the expected order would have nothing to rest on.
  clock().advance_ms(1);
  Json same_day_second = entry("2024-04-01", "out");
  EXPECT_EQ(ok("byggesak_correspondence_list", {{"caseId", case_id}}),
            Json::array({same_day_second, same_day_first, older}));
  // An unknown case gives an empty list, not an error.
  EXPECT_EQ(ok("byggesak_correspondence_list", {{"caseId", "nope"}}), Json::array());

  clock().set("2025-02-01T00:00:00+00:00");
  // An update sends all four fields plus the id. It sends no case id, and the entry must stay in
  // its case.
  Json f = fields("out", "2024-06-01", " Nabo ", "Svar");
  f["id"] = older["id"];
  Json updated = ok("byggesak_correspondence_update", f);
  EXPECT_EQ(updated["direction"], "out");
  EXPECT_EQ(updated["counterpart"], "Nabo");
  EXPECT_EQ(updated["note"], "Svar");
  EXPECT_EQ(updated["case_id"], case_id);
  EXPECT_EQ(updated["updated_at"], "2025-02-01T00:00:00+00:00");
  // The same values again still write.
  int64_t mark = last_log_id();
  ok("byggesak_correspondence_update", f);
  // ASSERT ends the test if the log is empty, since indexing an empty vector on the next line
  // would be undefined.
  ASSERT_EQ(log_rows(mark).size(), 1u);
  EXPECT_EQ(log_rows(mark)[0].op, "update");

  mark = last_log_id();
  EXPECT_TRUE(ok("byggesak_correspondence_delete", {{"id", older["id"]}}).is_null());
  EXPECT_EQ(log_rows(mark).at(0).op, "delete");
  // Once deleted, the entry is unknown to delete, update, attach and detach alike, with one shared
  // message.
  const Json not_found = invalid("byggesak correspondence entry not found: " + older["id"].get<std::string>());
  EXPECT_EQ(err("byggesak_correspondence_delete", {{"id", older["id"]}}), not_found);
  EXPECT_EQ(err("byggesak_correspondence_update", f), not_found);
  // "not a url" would be refused as well, so this answer shows that the entry is looked up before
  // the URL is examined.
  EXPECT_EQ(attach(older["id"], "not a url").value, not_found);
  EXPECT_EQ(err("byggesak_correspondence_detach_file", {{"id", older["id"]}}), not_found);
  EXPECT_EQ(ok("byggesak_correspondence_list", {{"caseId", case_id}}).size(), 2u);
}

TEST_F(PermitCorrespondence, AttachChecksTheFile) {
  Json e = entry();
  const std::string id = e["id"];
  const std::string payload = base64_encode("abc");
  struct Case {
    std::string url;
    std::string message;
  };
  const std::string kTypes = " (allowed: application/pdf, image/png, image/jpeg, image/webp)";
  // The type is compared letter for letter, and everything between "data:" and ";base64," counts
  // as the type, including "charset=x". A URL without the base64 marker or with an upper-case
  // scheme gets the general message instead. The last row is one byte over the limit of 50 * 1024
  // * 1024 = 52,428,800 bytes, which still prints as 50.0 MB.
  const Case cases[] = {
      {"data:image/gif;base64," + payload, "Unsupported file type: image/gif" + kTypes},
      {"data:Image/PNG;base64," + payload, "Unsupported file type: Image/PNG" + kTypes},
      {"data:image/png;charset=x;base64," + payload, "Unsupported file type: image/png;charset=x" + kTypes},
      {"data:text/plain,hello", "Only PDF or image files can be attached here."},
      {"DATA:image/png;base64," + payload, "Only PDF or image files can be attached here."},
      {"data:image/png;base64,YWJj IA==", "Invalid base64: " + base64_fault("YWJj IA==")},
      {data_url(std::string(52'428'801, 'x'), "image/webp"), "File is too large (50.0 MB). Limit is 50 MB."},
  };
  int64_t mark = last_log_id();
  for (const auto& c : cases) EXPECT_EQ(attach(id, c.url).value, invalid(c.message)) << c.message;
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(image_rows(), 0);

  // Exactly 52,428,800 bytes is still accepted, so the limit is inclusive.
  Json exact = attach(id, data_url(std::string(52'428'800, 'x'), "image/webp"), "big.webp").value;
  EXPECT_EQ(exact["file_mime"], "image/webp");
  clock().set("2025-06-01T00:00:00+00:00");
  // Taken after the large file is attached, so that only the replacement is in the compared log.
  mark = last_log_id();
  // An empty file name is kept as an empty string and does not turn into null.
  Json replaced = attach(id, data_url("%PDF", "application/pdf"), "").value;
  EXPECT_EQ(replaced["blob_hash"], sha256_hex("%PDF"));
  EXPECT_EQ(replaced["file_name"], "");
  EXPECT_EQ(replaced["file_mime"], "application/pdf");
  // Replacing a file logs one row for blob_hash, though name and type change too. The hash is
  // logged as JSON text, hence the quotes around it.
  EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{"2025-06-01T00:00:00+00:00", "byggesak_correspondence", id,
                                                  "update", "blob_hash", std::nullopt,
                                                  "\"" + sha256_hex("%PDF") + "\"", "manual"}}));
  // Another entry with the same bytes: stored once; the first type stays.
  Json other = entry();
  attach(other["id"], data_url("%PDF", "image/png"));
  // One row is the 50 MB file, which stays although no entry points to it any more; the other is
  // the "%PDF" content that both entries share.
  EXPECT_EQ(image_rows(), 2);
  EXPECT_EQ(query("SELECT mime FROM images WHERE hash = '" + sha256_hex("%PDF") + "'"), (Rows{{"application/pdf"}}));
}

TEST_F(PermitCorrespondence, DetachLeavesTheBytes) {
  Json e = entry();
  const std::string id = e["id"];
  int64_t mark = last_log_id();
  const auto stamp = meta("updated_at");
  // Detaching from an entry without a file succeeds and returns it unchanged, with no log row and
  // no new project stamp.
  EXPECT_EQ(ok("byggesak_correspondence_detach_file", {{"id", id}}), e);
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  attach(id, data_url("%PDF"));
  mark = last_log_id();
  // All three file columns are cleared together, but only blob_hash is logged.
  Json bare = ok("byggesak_correspondence_detach_file", {{"id", id}});
  EXPECT_TRUE(bare["blob_hash"].is_null());
  EXPECT_TRUE(bare["file_name"].is_null());
  EXPECT_TRUE(bare["file_mime"].is_null());
  auto log = log_rows(mark);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].field, "blob_hash");
  EXPECT_EQ(log[0].new_value, std::nullopt);
  // Image rows are stored once per content and can be shared between entries, so a detach drops
  // the reference and keeps the row.
  EXPECT_EQ(image_rows(), 1);
}

TEST_F(PermitCorrespondence, OpenPathNamesTheCopyByType) {
  struct Case {
    std::string mime;
    Json stored_name;
    Json stored_mime;  // as the row holds it afterwards
    std::string file_name;
  };
  // The extension follows the type in the row. "letter.PDF" already ends in it, ignoring case, so
  // nothing is added. In "Svar: 1/2" the colon and slash become underscores before ".png" is
  // appended. A null name becomes "attachment", while an empty one leaves just the extension. A
  // null type counts as PDF, and a type outside the four allowed ones gives ".bin".
  const Case cases[] = {
      {"application/pdf", "letter.PDF", "application/pdf", "letter.PDF"},
      {"image/png", "Svar: 1/2", "image/png", "Svar_ 1_2.png"},
      {"image/jpeg", nullptr, "image/jpeg", "attachment.jpg"},
      {"image/webp", "", "image/webp", ".webp"},
      {"image/png", "scan", nullptr, "scan.pdf"},
      {"image/png", "scan", "text/plain", "scan.bin"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = entry()["id"];
    // Different bytes for each case give each copy its own hash, and so its own name in the
    // temporary folder.
    const std::string bytes = "file " + std::to_string(n++);
    attach(id, data_url(bytes, c.mime), c.stored_name.is_null() ? "x" : c.stored_name.get<std::string>());
    // Attach refuses text/plain, so the stored name and type are written straight into the row.
    build().sql("UPDATE byggesak_correspondence SET file_name = ?1, file_mime = ?2 WHERE id = ?3",
                text_or_none(c.stored_name), text_or_none(c.stored_mime), id);
    const std::string path = ok("byggesak_correspondence_attachment_open_path", {{"id", id}});
    // The copy's name is a fixed prefix, the first 12 hex digits of the content hash, and the
    // cleaned file name.
    EXPECT_EQ(path, (temp_dir() / ("mosk_byggesak_correspondence_" + sha256_hex(bytes).substr(0, 12) + "_" +
                                   c.file_name))
                        .string());
    EXPECT_EQ(contents(path), bytes);
  }
  const std::string bare = entry()["id"];
  EXPECT_EQ(err("byggesak_correspondence_attachment_open_path", {{"id", bare}}),
            invalid("correspondence entry has no file"));
  ok("byggesak_correspondence_delete", {{"id", bare}});
  // Unlike the other commands, this one answers a deleted entry with the database's own "no rows"
  // error, not the usual not-found message.
  EXPECT_EQ(err("byggesak_correspondence_attachment_open_path", {{"id", bare}}),
            app_error("Sqlite", "sqlite error: Query returned no rows"));
}

TEST_F(PermitCorrespondence, LatestEntryOfTheProject) {
  auto latest = [&] {
    // Calls the query function directly on the app's connection instead of going through a
    // command. It yields an empty optional when there is no entry.
    return state::with_conn(states().app, [](db::Connection& c) { return byggesak::correspondence::latest_entry(c); });
  };
  EXPECT_EQ(latest(), std::nullopt);
  entry("2024-01-01", "out");
  Json newest = entry("2024-09-01", "in");
  const std::string other_case = new_case();
  // This entry and the one from 2026 below are both dated after 2024-09-01, but neither may win:
  // the first is itself deleted, the second belongs to a deleted case.
  Json later_but_deleted = create(other_case, nullptr, fields("out", "2025-01-01")).value;
  ok("byggesak_correspondence_delete", {{"id", later_but_deleted["id"]}});
  const std::string gone_case = new_case();
  create(gone_case, nullptr, fields("out", "2026-01-01"));
  ok("byggesak_case_delete", {{"id", gone_case}});
  EXPECT_EQ(latest(), (records::LatestCorrespondence{"2024-09-01", "in"}));
  // On the same date the later-created wins.
  clock().advance_ms(5);
  // The winner is in another case than the entry it beats, so the search covers the whole project.
  create(other_case, nullptr, fields("out", "2024-09-01"));
  EXPECT_EQ(latest(), (records::LatestCorrespondence{"2024-09-01", "out"}));
}

}  // namespace
}  // namespace mosk::testing
