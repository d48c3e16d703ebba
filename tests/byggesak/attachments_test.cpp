// Slot attachments: revisions, detaching, the data URL checks, the list and
// the copies opened outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include "files_test.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class PermitAttachments : public PermitFilesTest {
 protected:
  // Each test starts with one case holding one slot that has nothing attached.
  void SetUp() override {
    PermitFilesTest::SetUp();
    case_id = new_case();
    slot = new_slot(case_id);
  }
  // An empty slot gives the text "NULL", while an unknown slot id makes at(0) throw, so the two
  // cannot be confused.
  std::string current_of(const std::string& slot_id) {
    return query("SELECT IFNULL(current_attachment_id, 'NULL') FROM byggesak_slots WHERE id = '" + slot_id + "'")
        .at(0)
        .at(0);
  }
  // Gives is_current, ordinal and the deletion time, with "live" standing for a row that is not
  // deleted. No row at all gives an empty result.
  Rows row_state(const std::string& id) {
    return query("SELECT is_current, ordinal, IFNULL(deleted_at, 'live') FROM byggesak_slot_attachments WHERE id = '" +
                 id + "'");
  }
  Json open(const std::string& attachment_id) {
    return ok("byggesak_slot_attachment_open_path", {{"attachmentId", attachment_id}});
  }
  std::string case_id, slot;
};

TEST_F(PermitAttachments, RevisionsKeepTheirRowsAndOrdinals) {
  const std::string a = pdf("A"), b = pdf("B"), c = pdf("C");
  clock().set("2025-02-01T10:00:00+00:00");
  Json first = attach(slot, a, "a.pdf");
  std::vector<std::string> keys;
  // The keys are collected in the order of the reply, so the test pins the order of the fields as
  // well as their names.
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "slot_id", "kind", "blob_hash", "file_name", "artifact_type",
                                            "artifact_id", "revision_label", "ordinal", "is_current", "created_at",
                                            "updated_at"}));
  EXPECT_EQ(first["kind"], "blob");
  EXPECT_EQ(first["blob_hash"], sha256_hex(a));
  EXPECT_EQ(first["ordinal"], 1);
  EXPECT_EQ(first["is_current"], true);
  EXPECT_TRUE(first["revision_label"].is_null());
  // Being current is recorded twice, as a flag on the attachment and as a reference in the slot,
  // and the two have to agree.
  EXPECT_EQ(current_of(slot), first["id"]);

  clock().set("2025-02-02T10:00:00+00:00");
  Json second = attach(slot, b, "b.pdf");
  EXPECT_EQ(second["ordinal"], 2);
  // Attaching B only clears the flag on A. The row keeps ordinal 1 and is not deleted, which is
  // what lets it come back later.
  EXPECT_EQ(row_state(first["id"]), (Rows{{"0", "1", "live"}}));
  EXPECT_EQ(ok("byggesak_slot_attachments_list", {{"caseId", case_id}}), Json::array({second}));

  // A again: its own row comes back under the new name; B is superseded.
  clock().set("2025-02-03T10:00:00+00:00");
  // Taken after the first two attachments, so the log comparison covers only the return of A.
  int64_t mark = last_log_id();
  Json again = attach(slot, a, "a2.pdf");
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["ordinal"], 1);
  EXPECT_EQ(again["file_name"], "a2.pdf");
  EXPECT_EQ(again["created_at"], "2025-02-01T10:00:00+00:00");
  EXPECT_EQ(again["updated_at"], "2025-02-03T10:00:00+00:00");
  // Two attachment rows change here, as A returns and B loses its flag, but only the attached one
  // is logged.
  EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{"2025-02-03T10:00:00+00:00", "byggesak_slot_attachments",
                                                  again["id"], "upsert", std::nullopt, std::nullopt, std::nullopt,
                                                  "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-02-03T10:00:00+00:00");
  EXPECT_EQ(row_state(second["id"]), (Rows{{"0", "2", "live"}}));
  EXPECT_EQ(current_of(slot), first["id"]);
  // Still two rows after three attachments: within a slot, content that was there before reuses
  // its row.
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_slot_attachments"), 2);

  // New content after the largest ordinal, though the current row has 1.
  EXPECT_EQ(attach(slot, c)["ordinal"], 3);
  // One stored blob for each of A, B and C; attaching A twice added nothing.
  EXPECT_EQ(image_rows(), 3);
}

TEST_F(PermitAttachments, SameContentIsStoredOnce) {
  const std::string a = pdf("A");
  const std::string other_slot = new_slot(case_id);
  // Distinct times, so the list's oldest-first order is defined.
  Json here = attach(slot, a);
  clock().advance_ms(1);
  Json there = attach(other_slot, a);
  // Each slot has an attachment row of its own, while both rows point at the one stored blob.
  EXPECT_NE(here["id"], there["id"]);
  EXPECT_EQ(here["blob_hash"], there["blob_hash"]);
  EXPECT_EQ(image_rows(), 1);
  // Whatever the URL declares, a slot holds a PDF; content stored before
  // under another type keeps it.
  const std::string png = "\x89PNG not really";
  // Storing these bytes beforehand as a PNG sets up the case where the content already has a type
  // before it is attached.
  build().image(png, "image/png");
  ok("byggesak_slot_attach_file", {{"slotId", slot}, {"fileName", "x"}, {"dataUrl", data_url(png, "image/png")}});
  const std::string jpeg = "not a jpeg either";
  clock().advance_ms(1);
  ok("byggesak_slot_attach_file", {{"slotId", slot}, {"fileName", "y"}, {"dataUrl", data_url(jpeg, "image/jpeg")}});
  // The earlier row keeps its type and its 1 by 1 size; attaching does not rewrite stored content.
  EXPECT_EQ(query("SELECT mime, width, height FROM images WHERE hash = '" + sha256_hex(png) + "'"),
            (Rows{{"image/png", "1", "1"}}));
  // New content is stored as application/pdf with size 0 by 0, although its URL declared a JPEG.
  EXPECT_EQ(query("SELECT mime, width, height FROM images WHERE hash = '" + sha256_hex(jpeg) + "'"),
            (Rows{{"application/pdf", "0", "0"}}));
  // The list: current attachments of live slots, oldest first.
  const std::string dropped = new_slot(case_id);
  // The attachment is current when its slot is deleted, so only the state of the slot can keep it
  // out of the list.
  attach(dropped, pdf("gone"));
  ok("byggesak_slot_delete", {{"id", dropped}});
  Json list = ok("byggesak_slot_attachments_list", {{"caseId", case_id}});
  // Two live slots give two entries. The other slot's attachment is older, and in the first slot
  // "y" has taken the place of both earlier files.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["slot_id"], other_slot);
  EXPECT_EQ(list[1]["file_name"], "y");
  // An unknown case gives an empty list, not an error.
  EXPECT_EQ(ok("byggesak_slot_attachments_list", {{"caseId", "nope"}}), Json::array());
}

TEST_F(PermitAttachments, DataUrlChecks) {
  const std::string bytes = pdf("A");
  const std::string b64 = base64_encode(bytes);
  struct Case {
    std::string url;
    std::string message;  // empty: accepted
  };
  // Exactly 50 x 1024 x 1024 bytes, the largest size accepted. One byte more is refused, and the
  // message still shows 50.0 MB because it rounds to one decimal.
  const std::string limit(52'428'800, 'x');
  // The prefix is matched exactly, so DATA: in capitals, a missing data: and a missing ;base64 are
  // all refused. A URL with no type at all passes. A line break inside the base64 text and padding
  // that is one sign short are both decoding errors.
  const Case cases[] = {
      {"DATA:application/pdf;base64," + b64, "Only PDF files can be attached here."},
      {"application/pdf;base64," + b64, "Only PDF files can be attached here."},
      {"data:application/pdf," + b64, "Only PDF files can be attached here."},
      {"data:application/pdf;base64," + b64.substr(0, 4) + "\n" + b64.substr(4),
       "Invalid base64: " + base64_fault(b64.substr(0, 4) + "\n" + b64.substr(4))},
      {"data:application/pdf;base64,QQ=", "Invalid base64: " + base64_fault("QQ=")},
      {"data:;base64," + b64, ""},
      {"data:application/pdf;base64,", ""},
      {data_url(limit), ""},
      {data_url(limit + "y"), "File is too large (50.0 MB). Limit is 50 MB."},
  };
  for (const auto& c : cases) {
    Answer a = attach_url(slot, c.url);
    // The message is printed on a mismatch, which shows the case that failed; it is empty for a
    // case that should be accepted.
    EXPECT_EQ(a.ok, c.message.empty()) << c.message;
    if (!c.message.empty()) {
      EXPECT_EQ(a.value, invalid(c.message));
    }
  }
  // The checks come before the slot is looked up.
  EXPECT_EQ(attach_url("nope", "DATA:x").value, invalid("Only PDF files can be attached here."));
  EXPECT_EQ(query("SELECT length(bytes) FROM images WHERE hash = '" + sha256_hex("") + "'"), (Rows{{"0"}}));
}

TEST_F(PermitAttachments, RefusedSlotStoresNothing) {
  const std::string gone = new_slot(case_id);
  // A deleted slot has to be refused with the same message as an id that never existed.
  ok("byggesak_slot_delete", {{"id", gone}});
  const auto before = meta("updated_at");
  int64_t mark = last_log_id();
  for (const std::string& target : {gone, std::string("nope")}) {
    // The URL is valid, so the refusal can only come from the slot lookup.
    EXPECT_EQ(attach_url(target, data_url(pdf("A"))).value, invalid("byggesak slot not found: " + target));
  }
  // The file's content must not stay behind when its slot is refused, so the blob store is checked
  // as well as the attachment rows.
  EXPECT_EQ(image_rows(), 0);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM byggesak_slot_attachments"), 0);
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), before);
}

TEST_F(PermitAttachments, DetachKeepsTheRow) {
  const auto before = meta("updated_at");
  int64_t mark = last_log_id();
  // Detaching from a slot that holds nothing succeeds but changes nothing: it writes no log entry
  // and leaves the project's updated_at alone.
  EXPECT_TRUE(ok("byggesak_slot_detach", {{"slotId", slot}}).is_null());
  EXPECT_TRUE(log_rows(mark).empty());
  EXPECT_EQ(meta("updated_at"), before);

  Json a = attach(slot, pdf("A"));
  clock().set("2025-03-01T00:00:00+00:00");
  // The mark is moved past the entry for the attachment, so that only the detaching is compared.
  mark = last_log_id();
  EXPECT_TRUE(ok("byggesak_slot_detach", {{"slotId", slot}}).is_null());
  // The log calls this a delete although the row is not deleted, as the row state below shows.
  EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{"2025-03-01T00:00:00+00:00", "byggesak_slot_attachments", a["id"],
                                                  "delete", std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(current_of(slot), "NULL");
  EXPECT_EQ(row_state(a["id"]), (Rows{{"0", "1", "live"}}));
  EXPECT_EQ(ok("byggesak_slot_attachments_list", {{"caseId", case_id}}), Json::array());
  // The detached row comes back with its id and ordinal.
  Json back = attach(slot, pdf("A"));
  EXPECT_EQ(back["id"], a["id"]);
  EXPECT_EQ(back["ordinal"], 1);

  const std::string gone = new_slot(case_id);
  ok("byggesak_slot_delete", {{"id", gone}});
  // A missing or deleted slot is an error here, unlike an existing slot that is merely empty.
  for (const std::string& target : {gone, std::string("nope")})
    EXPECT_EQ(err("byggesak_slot_detach", {{"slotId", target}}), invalid("byggesak slot not found: " + target));
}

TEST_F(PermitAttachments, OpenPathWritesASafelyNamedCopy) {
  struct Case {
    Json stored_name;
    std::string file_name;
  };
  // Colon, slash, backslash and tab each become an underscore, so "../../x" turns into one plain
  // file name. The extension .pdf is added unless the name already ends in it in either case:
  // "Plan: 1/2.PDF" keeps its own. A missing name becomes attachment.pdf, but an empty one just
  // .pdf.
  const Case cases[] = {
      {"Plan: 1/2.PDF", "Plan_ 1_2.PDF"}, {"report", "report.pdf"},         {"", ".pdf"},
      {nullptr, "attachment.pdf"},        {"Søknad.pdf", "Søknad.pdf"},     {"a\tb\\c.pdf", "a_b_c.pdf"},
      {"../../x", ".._.._x.pdf"},
  };
  for (const auto& c : cases) {
    // The content is made from the expected name, so each case has its own hash and gets a new
    // row, not one brought back from an earlier case.
    const std::string bytes = pdf(c.file_name);
    Json a = attach(slot, bytes, c.stored_name.is_null() ? "" : c.stored_name.get<std::string>());
    // The helper passes the name as a string, so a missing name has to be set in the row directly.
    if (c.stored_name.is_null()) build().sql("UPDATE byggesak_slot_attachments SET file_name = NULL WHERE id = ?1",
                                             a["id"].get<std::string>());
    const std::string path = open(a["id"]);
    // The copy's name is a fixed prefix, the first 12 digits of the content's hash and the cleaned
    // file name.
    EXPECT_EQ(path, (temp_dir() / ("mosk_byggesak_" + sha256_hex(bytes).substr(0, 12) + "_" + c.file_name)).string());
    EXPECT_EQ(contents(path), bytes);
  }
  // Every copy lies directly in the temporary folder, and nothing else does.
  EXPECT_EQ(temp_names().size(), std::size(cases));
}

// A copy is written through a temporary file beside it, whose name for a
// copy name of 244 bytes or more was longer than a folder entry allows, so
// the copy failed "could not write temp file: File name too long". Each of
// the three copies here has a name of 255 bytes, the most a folder holds.
TEST_F(PermitAttachments, CopiesWithNamesOfTheLongestAllowedAreWritten) {
  const std::string bytes = pdf("long"), digits = sha256_hex(bytes).substr(0, 12);
  // The prefix takes 14 + 12 + 1 = 27 bytes and the name 224 + 4 = 228, together 255.
  const std::string attachment_name = std::string(224, 'a') + ".pdf";  // after "mosk_byggesak_", 12 digits, "_"
  // Here the prefix takes 29 + 12 + 1 = 42 bytes and the name 209 + 4 = 213, again 255.
  const std::string letter_name = std::string(209, 'c') + ".pdf";      // after "mosk_byggesak_correspondence_" ...
  // With a UUID of 36 characters the prefix takes 21 + 36 + 1 = 58 bytes and the name 193 + 4 =
  // 197, again 255.
  const std::string filled_name = std::string(193, 'f') + ".pdf";      // after "mosk_byggesak_filled_", a UUID, "_"

  const std::string attachment = attach(slot, bytes, attachment_name)["id"];
  const std::string entry = ok("byggesak_correspondence_create", {{"caseId", case_id},
                                                                  {"slotId", nullptr},
                                                                  {"direction", "in"},
                                                                  {"counterpart", nullptr},
                                                                  {"correspondenceDate", "2024-05-01"},
                                                                  {"note", nullptr}})["id"];
  ok("byggesak_correspondence_attach_file", {{"id", entry}, {"fileName", letter_name}, {"dataUrl", data_url(bytes)}});
  struct Case {
    std::string command;
    Json args;
    // Only the beginning and the end are compared, because the UUID in the middle of the filled
    // copy's name is not known beforehand.
    std::string starts, ends;
  };
  const Case cases[] = {
      {"byggesak_slot_attachment_open_path", {{"attachmentId", attachment}}, "mosk_byggesak_" + digits + "_",
       attachment_name},
      {"byggesak_correspondence_attachment_open_path", {{"id", entry}},
       "mosk_byggesak_correspondence_" + digits + "_", letter_name},
      {"byggesak_write_filled_pdf_temp", {{"dataUrl", data_url(bytes)}, {"fileName", filled_name}},
       "mosk_byggesak_filled_", "_" + filled_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::filesystem::path path = ok(c.command, c.args).get<std::string>();
    const std::string name = path.filename().string();
    EXPECT_EQ(path.parent_path(), temp_dir());
    // The full length also shows that the name was not shortened to make it fit.
    EXPECT_EQ(name.size(), 255u);
    EXPECT_TRUE(name.starts_with(c.starts)) << name;
    EXPECT_TRUE(name.ends_with(c.ends)) << name;
    EXPECT_EQ(contents(path.string()), bytes);
  }
  // The three copies and nothing beside them.
  EXPECT_EQ(temp_names().size(), std::size(cases));
}

TEST_F(PermitAttachments, OpenPathOfRevisionsAndFailures) {
  Json a = attach(slot, pdf("A"), "a.pdf");
  attach(slot, pdf("B"), "b.pdf");
  // A superseded revision opens its own content; a second open rewrites the
  // same path.
  const std::string path = open(a["id"]);
  EXPECT_EQ(contents(path), pdf("A"));
  // With the first copy removed, the second open has to write the file again and cannot just
  // return the known path.
  std::filesystem::remove(path);
  // The path depends only on the content and the file name, so it is the same each time.
  EXPECT_EQ(open(a["id"]), path);
  EXPECT_EQ(contents(path), pdf("A"));

  const std::string bare = build().slot_attachment(slot);  // a row without content
  EXPECT_EQ(err("byggesak_slot_attachment_open_path", {{"attachmentId", bare}}), invalid("attachment has no file"));
  const Json no_rows = app_error("Sqlite", "sqlite error: Query returned no rows");
  const std::string gone = build().slot_attachment(slot, true);
  // No content is stored under 'abc'. The bare row now has a hash that leads nowhere, and the
  // deleted row has one too, so neither can be answered with "attachment has no file" any longer.
  build().sql("UPDATE byggesak_slot_attachments SET blob_hash = 'abc' WHERE id IN (?1, ?2)", gone, bare);
  // A deleted attachment is answered like an unknown one.
  EXPECT_EQ(err("byggesak_slot_attachment_open_path", {{"attachmentId", gone}}), no_rows);
  EXPECT_EQ(err("byggesak_slot_attachment_open_path", {{"attachmentId", "nope"}}), no_rows);
  // Content missing from the store: no file is written.
  const auto names = temp_names();
  EXPECT_EQ(err("byggesak_slot_attachment_open_path", {{"attachmentId", bare}}), no_rows);
  EXPECT_EQ(temp_names(), names);
}

TEST_F(PermitAttachments, PlantedLinkIsReplacedNotFollowed) {
  const std::string bytes = pdf("A");
  Json a = attach(slot, bytes, "plan.pdf");
  const auto target = root() / "victim.txt";
  write_file_bytes(target, "keep me");
  // The link gets exactly the name the copy will have, so the write is bound to meet it.
  const auto planted = temp_dir() / ("mosk_byggesak_" + sha256_hex(bytes).substr(0, 12) + "_plan.pdf");
  std::filesystem::create_symlink(target, planted);
  EXPECT_EQ(open(a["id"]), planted.string());
  // Writing through the link would have changed this file; it has to keep its text while a regular
  // file takes the link's place.
  EXPECT_EQ(contents(target), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(contents(planted.string()), bytes);
  // The copy is this user's alone.
  EXPECT_EQ(std::filesystem::status(planted).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PermitAttachments, FailedWriteIsReported) {
  Json a = attach(slot, pdf("A"));
  // With the folder gone the copy cannot be written. The command does not create the folder again
  // but passes on the system's error text.
  std::filesystem::remove_all(temp_dir());
  EXPECT_EQ(err("byggesak_slot_attachment_open_path", {{"attachmentId", a["id"]}}),
            invalid("could not write temp file: No such file or directory"));
}

}  // namespace
}  // namespace mosk::testing
