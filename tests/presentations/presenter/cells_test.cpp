// Cells: placing, replacing and reviving images, review statuses, notes,
// marking a round sent, and the picture upload.
#include <gtest/gtest.h>

#include <algorithm>

#include "presentations/presenter/presenter_fixture.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

// Exercises the cells of a presentation grid, where a cell joins one subject to one round and
// holds an image hash, a review status and a note. SetUp makes one set with a subject and a round,
// and most tests place a cell there and follow it through later commands. Changes are checked on
// four sides: the returned cell, the log rows after a remembered id, the project's updated_at and
// the emitted events. Since take_events empties the queue, tests call it before a step to see that
// step's events alone. The last test covers storing pictures, which needs no cell.
class PresentationCells : public PresenterTest {
 protected:
  // The base SetUp has to run first, because set, subject and round all issue commands against the
  // project it opens.
  void SetUp() override {
    PresenterTest::SetUp();
    set_id = set();
    s = subject(set_id);
    r = round(set_id);
  }
  // Returns the reply without asserting success, so the same helper serves accepted changes and
  // refusals; a refusal comes back as the error object.
  Json status(const std::string& id, const std::string& value) {
    return call("presentation_cell_status_set", {{"id", id}, {"status", value}}).value;
  }
  // The ids made by SetUp: s is the subject and r the round, which the commands take as versionId.
  std::string set_id, s, r;
};

TEST_F(PresentationCells, PlaceReplaceAndRevive) {
  clock().set("2025-01-10T00:00:00Z");
  int64_t before = last_log_id();
  take_events();
  Json placed = cell(s, r, "aaa");
  const std::string id = placed["id"];
  EXPECT_EQ(placed, (Json{{"id", id},
                          {"subjectId", s},
                          {"versionId", r},
                          {"imageHash", "aaa"},
                          {"status", "draft"},
                          {"note", nullptr},
                          {"createdAt", "2025-01-10T00:00:00+00:00"},
                          {"updatedAt", "2025-01-10T00:00:00+00:00"}}));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-01-10T00:00:00+00:00", "presentation_cells", id, "insert",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});

  // The note and the approval are set before the image is replaced, to show that a replacement
  // keeps both and changes only the hash and updatedAt.
  ok("presentation_cell_note_set", {{"id", id}, {"note", "  warmer light "}});
  status(id, "approved");
  clock().set("2025-01-11T00:00:00Z");
  before = last_log_id();
  Json replaced = cell(s, r, "bbb");
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["createdAt"], "2025-01-10T00:00:00+00:00");
  EXPECT_EQ(replaced["updatedAt"], "2025-01-11T00:00:00+00:00");
  EXPECT_EQ(replaced["imageHash"], "bbb");
  EXPECT_EQ(replaced["status"], "approved");
  EXPECT_EQ(replaced["note"], "warmer light");
  EXPECT_EQ(log_rows(before).at(0).op, "update");

  clock().set("2025-01-12T00:00:00Z");
  before = last_log_id();
  take_events();
  EXPECT_EQ(ok("presentation_cell_clear", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-01-12T00:00:00+00:00", "presentation_cells", id, "delete",
                                                    std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(ok("presentation_cells_list", {{"setId", set_id}}), Json::array());
  // A cleared cell counts as missing, so clearing it twice is refused rather than silently
  // accepted.
  EXPECT_EQ(err("presentation_cell_clear", {{"id", id}}), invalid("presentation cell not found: " + id));

  // The cleared row comes back: same id and creation, its note, a new review.
  before = last_log_id();
  Json revived = cell(s, r, "ccc");
  EXPECT_EQ(revived["id"], id);
  EXPECT_EQ(revived["createdAt"], "2025-01-10T00:00:00+00:00");
  // Reviving differs from replacing: the replacement above kept "approved", while a cell that was
  // cleared starts again at "draft".
  EXPECT_EQ(revived["status"], "draft");
  EXPECT_EQ(revived["note"], "warmer light");
  // The log records a revival as an insert, although the row and its id are the old ones.
  EXPECT_EQ(log_rows(before).at(0).op, "insert");
  // The count has no deleted_at filter, so 1 proves that clearing and placing again reused the row
  // instead of adding another.
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_cells")[0][0], "1");
  EXPECT_EQ(ok("presentation_cells_list", {{"setId", set_id}}), Json::array({revived}));
}

TEST_F(PresentationCells, PlacingIsChecked) {
  const std::string other_set = set("Other");
  const std::string foreign_round = round(other_set);
  auto b = build();
  // This round belongs to no set at all; it must be refused like one from another set, not matched
  // as a wildcard.
  const std::string loose_round = presentation_version_row(b, std::nullopt, "Loose", 1);
  const std::string dead_subject = subject(set_id);
  ok("presentation_subject_delete", {{"id", dead_subject}});
  const std::string dead_round = round(set_id);
  ok("presentation_version_delete", {{"id", dead_round}});
  take_events();
  struct Case {
    std::string subject, version, hash;
    std::string refusal;
  };
  for (const Case& k : {
           // The hash is checked first: the second case has an unknown subject and an unknown
           // round, yet only the blank hash is reported.
           Case{s, r, " \t", "image_hash cannot be empty"},
           Case{"nope", "nope", " ", "image_hash cannot be empty"},
           Case{dead_subject, r, "h", "subject not found: " + dead_subject},
           Case{"nope", r, "h", "subject not found: nope"},
           Case{s, dead_round, "h", "version not found: " + dead_round},
           Case{s, foreign_round, "h", "subject and version belong to different sets"},
           Case{s, loose_round, "h", "subject and version belong to different sets"},
       })
    EXPECT_EQ(err("presentation_cell_set", {{"subjectId", k.subject}, {"versionId", k.version}, {"imageHash", k.hash}}),
              invalid(k.refusal))
        << k.refusal;
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(live("presentation_cells"), 0);
  // A hash never stored is taken as given, blanks and all.
  EXPECT_EQ(cell(s, r, " never-stored ")["imageHash"], " never-stored ");
  // Listing does not check the set, so an unknown id gives an empty list and no error.
  EXPECT_EQ(ok("presentation_cells_list", {{"setId", "nope"}}), Json::array());
}

TEST_F(PresentationCells, StatusAndNote) {
  const std::string id = cell(s, r)["id"];
  clock().set("2025-02-01T00:00:00Z");
  int64_t before = last_log_id();
  take_events();
  EXPECT_EQ(status(id, "sent")["status"], "sent");
  EXPECT_EQ(status(id, "sent")["updatedAt"], "2025-02-01T00:00:00+00:00");
  // Setting "sent" twice writes two rows, the second from "sent" to "sent". Status values are
  // logged bare, unlike presentation names, which are logged as quoted JSON.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{
                                  {"2025-02-01T00:00:00+00:00", "presentation_cells", id, "update", "status", "draft",
                                   "sent", "manual"},
                                  {"2025-02-01T00:00:00+00:00", "presentation_cells", id, "update", "status", "sent",
                                   "sent", "manual"},
                              }));
  EXPECT_EQ(take_events().size(), 2u);
  const Json bad_status = invalid("status must be one of: draft, sent, approved, superseded");
  for (const char* bad : {"Sent", " sent", "", "rejected"}) EXPECT_EQ(status(id, bad), bad_status) << bad;
  // Both arguments are wrong here and the missing row wins, so the id is looked up before the
  // status is judged.
  EXPECT_EQ(status("nope", "bogus"), invalid("presentation cell not found: nope"));

  before = last_log_id();
  struct Case {
    Json given, stored;
  };
  // Notes are trimmed, and one that is blank after trimming is stored as null. The cases run on
  // the same cell in order, so the second one clears the note left by the first.
  for (const Case& k : {Case{" fix the rug ", "fix the rug"}, Case{"   ", nullptr}, Case{"x", "x"}, Case{nullptr, nullptr}}) {
    const int64_t mark = last_log_id();
    EXPECT_EQ(ok("presentation_cell_note_set", {{"id", id}, {"note", k.given}})["note"], k.stored);
    // The old note is not logged: when "   " replaces "fix the rug", the old value is still empty
    // in the log row.
    EXPECT_EQ(log_rows(mark), (std::vector<LogRow>{{"2025-02-01T00:00:00+00:00", "presentation_cells", id, "update",
                                                    "note", std::nullopt,
                                                    k.stored.is_null() ? std::nullopt
                                                                       : std::optional<std::string>(k.stored),
                                                    "manual"}}));
  }

  ok("presentation_cell_clear", {{"id", id}});
  take_events();
  EXPECT_EQ(status(id, "approved"), invalid("presentation cell not found: " + id));
  // The row of a cleared cell still exists, so a bad status is reported first; with a valid
  // status, as just above, the cell counts as not found.
  EXPECT_EQ(status(id, "Approved"), bad_status);
  EXPECT_EQ(err("presentation_cell_note_set", {{"id", id}, {"note", "x"}}),
            invalid("presentation cell not found: " + id));
  EXPECT_TRUE(events().empty());
}

TEST_F(PresentationCells, MarkSentSkipsApprovedCells) {
  std::vector<std::string> subjects = {s};
  for (int i = 0; i < 4; ++i) subjects.push_back(subject(set_id));
  std::vector<std::string> ids;
  const std::vector<std::string> statuses = {"draft", "sent", "approved", "superseded", "draft"};
  for (size_t i = 0; i < subjects.size(); ++i) {
    ids.push_back(cell(subjects[i], r)["id"]);
    // A fresh cell is already a draft, so only the other statuses need a call.
    if (statuses[i] != "draft") status(ids[i], statuses[i]);
  }
  // The last subject is deleted later: its cell is neither listed nor marked.
  ok("presentation_subject_delete", {{"id", subjects[4]}});

  clock().set("2025-03-01T00:00:00Z");
  const int64_t before = last_log_id();
  take_events();
  Json result = ok("presentation_version_mark_sent", {{"versionId", r}});
  // Of the five cells only ids[2] is approved and counted as skipped. ids[1] is already sent and
  // appears in neither result, and ids[4] is left out because its subject is deleted.
  EXPECT_EQ(result["approvedSkipped"], 1);
  std::vector<Json> changed = pluck(result["cells"], "id");
  // Both sides are sorted so that the check does not depend on the order in which the cells are
  // returned.
  std::sort(changed.begin(), changed.end());
  std::vector<Json> expected = {ids[0], ids[3]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(changed, expected);
  for (const Json& c : result["cells"]) EXPECT_EQ(c["status"], "sent");
  auto rows = log_rows(before);
  ASSERT_EQ(rows.size(), 2u);
  for (const LogRow& row : rows) {
    EXPECT_EQ(row.field, "status");
    EXPECT_EQ(row.new_value, "sent");
    EXPECT_EQ(row.old_value, row.row_id == ids[0] ? "draft" : "superseded");
  }
  EXPECT_EQ(meta("updated_at"), "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});

  // Nothing left to send: no rows, meta untouched, the event all the same.
  clock().set("2025-03-02T00:00:00Z");
  const int64_t mark = last_log_id();
  // The new round is created inside this call, at the clock of March 2. That creation writes the
  // one log row and the project stamp checked at the end of this block.
  EXPECT_EQ(ok("presentation_version_mark_sent", {{"versionId", round(set_id)}}),
            (Json{{"cells", Json::array()}, {"approvedSkipped", 0}}));
  take_events();
  clock().set("2025-03-03T00:00:00Z");
  EXPECT_EQ(ok("presentation_version_mark_sent", {{"versionId", r}})["cells"], Json::array());
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  EXPECT_EQ(log_rows(mark).size(), 1u);  // only the round's creation
  // The clock stood at March 3 for the last call, so a stamp of March 2 shows that marking with
  // nothing to change left meta alone.
  EXPECT_EQ(meta("updated_at"), "2025-03-02T00:00:00+00:00");

  EXPECT_EQ(err("presentation_version_mark_sent", {{"versionId", "nope"}}),
            invalid("presentation version not found: nope"));
}

TEST_F(PresentationCells, AssetStore) {
  // Only the start looks like a PNG and the rest is plain text, so storing cannot depend on
  // decoding the picture; width and height are taken from the arguments.
  const std::string png = "\x89PNG\r\n\x1a\nrest of a picture";
  const std::string url = "data:image/png;base64," + base64_encode(png);
  const auto stamp = meta("updated_at");
  const int64_t before = last_log_id();
  take_events();
  Json hash = ok("presentation_asset_store", {{"dataUrl", url}, {"width", 640}, {"height", 480}});
  // The hash is taken over the decoded bytes, not the URL text, which is why the JPEG label below
  // leads to the same hash.
  EXPECT_EQ(hash, sha256_hex(png));
  EXPECT_EQ(select("SELECT mime, width, height, length(bytes) FROM images WHERE hash = '" + hash.get<std::string>() +
                   "'"),
            (std::vector<std::vector<std::string>>{{"image/png", "640", "480", std::to_string(png.size())}}));
  // The same bytes again: the first row stays as it was.
  EXPECT_EQ(ok("presentation_asset_store",
               {{"dataUrl", "data:image/jpeg;base64," + base64_encode(png)}, {"width", 1}, {"height", 1}}),
            hash);
  EXPECT_EQ(select("SELECT mime, width FROM images WHERE hash = '" + hash.get<std::string>() + "'")[0],
            (std::vector<std::string>{"image/png", "640"}));
  EXPECT_TRUE(log_rows(before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_TRUE(events().empty());

  struct Case {
    std::string url, refusal;
  };
  // The scheme is matched by case, so an upper-case DATA: is no data URL. The last case has the
  // right scheme but lacks the base64 marker.
  for (const Case& k : {Case{"DATA:image/png;base64,AAAA", "expected a data: URL"},
                        Case{"data", "expected a data: URL"},
                        Case{"data:image/png,AAAA", "expected a base64 data URL"}})
    EXPECT_EQ(err("presentation_asset_store", {{"dataUrl", k.url}, {"width", 1}, {"height", 1}}), invalid(k.refusal));
  // Six base64 characters without padding are refused. Only the start of the message is compared,
  // so the decoder's own wording may vary.
  Json unpadded = err("presentation_asset_store", {{"dataUrl", "data:image/png;base64,QUJDRA"}, {"width", 1}, {"height", 1}});
  EXPECT_TRUE(unpadded["message"].get<std::string>().starts_with("invalid input: invalid base64: ")) << unpadded;
}

}  // namespace
}  // namespace mosk::testing
