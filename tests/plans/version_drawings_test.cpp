// Version drawings (a drawing's file in one version) and their page cache.
#include <gtest/gtest.h>

#include "plans/plans_fixture.h"

namespace mosk::testing {
namespace {

// Covers the attaching of a file to a drawing within one version, and the page records that belong
// to that attachment. Version and drawing together identify the row: the first attach inserts it,
// and a later one updates it in place and drops its pages. Attaching is logged and announced,
// while setting a page touches neither the log, the project's stamp nor the events. The page calls
// address their rows by the id that attach returns, so a test has to attach before it can set
// pages.
class VersionDrawings : public PlansTest {};

TEST_F(VersionDrawings, ReattachKeepsTheRowReplacesTheFileAndEmptiesThePages) {
  const std::string d = drawing();
  take_events();
  // Read after the drawing is made, so that its creation is not among the compared rows. It is
  // read again before the second attach for the same reason.
  int64_t before = last_log_id();
  Json first = attach(version_, d, "hash-a", "pdf", 3);
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "versionId", "drawingId", "assetHash", "sourceFormat",
                                                   "pageCount", "createdAt", "updatedAt"}));
  EXPECT_EQ(first["versionId"], version_);
  EXPECT_EQ(first["drawingId"], d);
  EXPECT_EQ(first["assetHash"], "hash-a");
  EXPECT_EQ(first["sourceFormat"], "pdf");
  EXPECT_EQ(first["pageCount"], 3);
  EXPECT_EQ(first["createdAt"], kStart);
  EXPECT_EQ(first["updatedAt"], kStart);
  const std::string id = first["id"];
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kStart, "version_drawings", id, "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(take_events(), (std::vector<Emitted>{kUpdated}));
  // Two pages must exist before the second attach, or the empty list after it would prove nothing.
  set_page(id, 0);
  set_page(id, 1);
  EXPECT_EQ(ok("plans_drawing_pages_list", {{"versionDrawingId", id}}).size(), 2u);

  clock().set("2025-03-01T10:00:00Z");
  const std::string later = "2025-03-01T10:00:00+00:00";
  before = last_log_id();
  // Hash, format and page count all differ from the first attach, so a field that was not replaced
  // would be noticed. The id and the creation time stay.
  Json again = attach(version_, d, "hash-b", "image", 1);
  EXPECT_EQ(again["id"], id);
  EXPECT_EQ(again["createdAt"], kStart);
  EXPECT_EQ(again["updatedAt"], later);
  EXPECT_EQ(again["assetHash"], "hash-b");
  EXPECT_EQ(again["sourceFormat"], "image");
  EXPECT_EQ(again["pageCount"], 1);
  // One update row stands for the whole change; dropping the two pages is not logged separately.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{later, "version_drawings", id, "update", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), later);
  EXPECT_EQ(take_events(), (std::vector<Emitted>{kUpdated}));
  EXPECT_EQ(ok("plans_drawing_pages_list", {{"versionDrawingId", id}}), Json::array());
  EXPECT_EQ(ok("plans_version_drawing_get", {{"versionId", version_}, {"drawingId", d}}), again);
}

TEST_F(VersionDrawings, EachVersionKeepsItsOwnFileAndPages) {
  auto b = build();
  const std::string v2 = plan_version(b, "V2");
  const std::string d = drawing();
  Json in_v1 = attach(version_, d, "old");
  set_page(in_v1["id"], 0);
  // Moves the clock so that an attach in v2 that also touched the row of the first version would
  // change its updatedAt and break the comparison with in_v1.
  clock().advance_ms(1500);
  Json in_v2 = attach(v2, d, "revised");
  EXPECT_NE(in_v2["id"], in_v1["id"]);
  EXPECT_EQ(ok("plans_version_drawing_get", {{"versionId", version_}, {"drawingId", d}}), in_v1);
  // Attaching empties the pages of its own version drawing, not those of the same drawing in
  // another version.
  EXPECT_EQ(ok("plans_drawing_pages_list", {{"versionDrawingId", in_v1["id"]}}).size(), 1u);
  EXPECT_EQ(ok("plans_version_drawings_list", {{"versionId", v2}}), Json::array({in_v2}));
}

TEST_F(VersionDrawings, ListIsInOrderOfFirstAttachNotOfDrawingPosition) {
  auto b = build();
  // The positions 9, 1 and 2 run against the order of attaching, so a list sorted by position
  // would put early_sheet first.
  const std::string late_sheet = plan_drawing(b, "Late", 9);
  const std::string early_sheet = plan_drawing(b, "Early", 1);
  const std::string gone_sheet = plan_drawing(b, "Gone", 2);
  Json a = attach(version_, late_sheet);
  // A millisecond between the attaches gives them distinct creation times, so that the order does
  // not rest on a tie.
  clock().advance_ms(1);
  Json c = attach(version_, early_sheet);
  clock().advance_ms(1);
  attach(version_, gone_sheet);
  // Deleting a drawing takes its version drawing out of the list as well, which is why two ids are
  // expected and not three.
  ok("plans_drawing_delete", {{"id", gone_sheet}});
  clock().advance_ms(1);
  attach(version_, late_sheet, "replaced");  // replacing keeps the place
  EXPECT_EQ(ids(ok("plans_version_drawings_list", {{"versionId", version_}})),
            (std::vector<std::string>{a["id"], c["id"]}));
  EXPECT_EQ(ok("plans_version_drawings_list", {{"versionId", "unknown"}}), Json::array());
}

TEST_F(VersionDrawings, AttachRefusals) {
  const std::string d = drawing();
  take_events();
  const int64_t logged = last_log_id();
  struct Case {
    std::string version_id, drawing_id, format;
    int64_t pages;
    Json failure;
  };
  // Formats are matched exactly: upper case, "png" and the empty text are all refused. The two
  // cases with unknown ids have a valid format and page count, because their failure comes from
  // the foreign key at the insert.
  const Case cases[] = {
      {version_, d, "PDF", 1, invalid("unknown source_format: PDF")},
      {version_, d, "png", 1, invalid("unknown source_format: png")},
      {version_, d, "", 1, invalid("unknown source_format: ")},
      {version_, d, "pdf", 0, invalid("page_count must be >= 1")},
      {"no-such-version", d, "pdf", 1, kFk},
      {version_, "no-such-drawing", "pdf", 1, kFk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err("plans_version_drawing_attach", {{"versionId", c.version_id}, {"drawingId", c.drawing_id},
                                                   {"assetHash", "h"}, {"sourceFormat", c.format},
                                                   {"pageCount", c.pages}}),
              c.failure)
        << c.format << " " << c.pages;
  EXPECT_EQ(one("SELECT count(*) FROM version_drawings"), "0");
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(attach(version_, d, "h", "pdf", 40)["pageCount"], 40);  // more pages than the file: as given
}

// A soft-deleted version or drawing still takes a file; a pair whose version
// drawing was deleted cannot, since the pair stays unique over all rows.
TEST_F(VersionDrawings, DeletedVersionsAndDrawingsAndDeletedPairs) {
  auto b = build();
  const std::string v2 = plan_version(b, "V2");
  // Sets the deletion time and leaves the row in place, so the foreign key of the attach below
  // still finds its version.
  b.sql("UPDATE versions SET deleted_at = ?1 WHERE id = ?2", kStart, v2);
  const std::string d = drawing();
  EXPECT_EQ(attach(v2, d)["versionId"], v2);
  const std::string other = drawing("Other");
  // Nothing is attached to this drawing yet, so this delete has no version drawing to take along.
  // The one after the attach does.
  ok("plans_drawing_delete", {{"id", other}});
  EXPECT_EQ(attach(version_, other)["drawingId"], other);  // the drawing is deleted, its pair is new
  ok("plans_drawing_delete", {{"id", other}});             // now the pair's row is deleted too
  EXPECT_EQ(ok("plans_version_drawing_get", {{"versionId", version_}, {"drawingId", other}}), nullptr);
  take_events();
  // The deleted pair is no longer found as a row to update, so the attach tries to insert a new
  // one and runs into the unique key that the deleted row still holds.
  EXPECT_EQ(err("plans_version_drawing_attach", {{"versionId", version_}, {"drawingId", other}, {"assetHash", "h"},
                                                 {"sourceFormat", "image"}, {"pageCount", 1}}),
            app_error("Sqlite", "sqlite error: UNIQUE constraint failed: version_drawings.version_id, "
                                "version_drawings.drawing_id"));
  EXPECT_TRUE(events().empty());
}

TEST_F(VersionDrawings, PageSetInsertsOrReplacesWithoutLogOrEvent) {
  const std::string vd = attach(version_, drawing())["id"];
  take_events();
  const int64_t logged = last_log_id();
  // Kept for the comparison at the end. The clock moves to April in between, so a page call that
  // touched the project's stamp would show.
  const auto stamp = meta("updated_at");
  Json first = set_page(vd, 2, "r1", 800, 600);  // page 2 of a one-page file is taken as given
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "versionDrawingId", "pageIndex", "renderHash", "width",
                                                   "height", "createdAt", "updatedAt"}));
  EXPECT_EQ(first["versionDrawingId"], vd);
  EXPECT_EQ(first["pageIndex"], 2);
  EXPECT_EQ(first["renderHash"], "r1");
  EXPECT_EQ(first["width"], 800);
  EXPECT_EQ(first["height"], 600);
  EXPECT_EQ(first["createdAt"], kStart);
  EXPECT_EQ(set_page(vd, 0)["pageIndex"], 0);
  clock().set("2025-04-04T00:00:00Z");
  // Nulls overwrite the stored values and do not mean "leave as is". The row is found by version
  // drawing and page index, hence the same id and creation time.
  Json cleared = set_page(vd, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(cleared["id"], first["id"]);
  EXPECT_EQ(cleared["createdAt"], kStart);
  EXPECT_EQ(cleared["updatedAt"], "2025-04-04T00:00:00+00:00");
  EXPECT_EQ(cleared["renderHash"], nullptr);
  EXPECT_EQ(cleared["width"], nullptr);
  EXPECT_EQ(cleared["height"], nullptr);
  // Absent optional arguments are nones as well.
  EXPECT_EQ(ok("plans_drawing_page_set", {{"versionDrawingId", vd}, {"pageIndex", 5}})["renderHash"], nullptr);
  Json pages = ok("plans_drawing_pages_list", {{"versionDrawingId", vd}});
  std::vector<int64_t> indexes;
  for (const Json& p : pages) indexes.push_back(p["pageIndex"]);
  // The pages were set in the order 2, 0, 5 and come back by index.
  EXPECT_EQ(indexes, (std::vector<int64_t>{0, 2, 5}));

  EXPECT_EQ(err("plans_drawing_page_set", {{"versionDrawingId", vd}, {"pageIndex", -1}}),
            invalid("page_index must be >= 0"));
  // Setting a page on an unknown version drawing fails on the foreign key, while listing its pages
  // gives an empty array.
  EXPECT_EQ(err("plans_drawing_page_set", {{"versionDrawingId", "unknown"}, {"pageIndex", 0}}), kFk);
  EXPECT_EQ(ok("plans_drawing_pages_list", {{"versionDrawingId", "unknown"}}), Json::array());
  // The error for a fractional width is a plain string, not the object with a tag that an
  // application error gives.
  EXPECT_TRUE(err("plans_drawing_page_set", {{"versionDrawingId", vd}, {"pageIndex", 1}, {"width", 1.5}})
                  .is_string());
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_TRUE(events().empty());
}

TEST_F(VersionDrawings, NoProjectOpen) {
  ok("file_close");
  // The unknown format, page count 0 and page index -1 would each be refused with a project open,
  // so the expected tag shows that the project check comes first.
  Json args = {{"versionId", "v"},  {"drawingId", "d"}, {"assetHash", "h"},        {"sourceFormat", "bad"},
               {"pageCount", 0},    {"pageIndex", -1},  {"versionDrawingId", "x"}};
  for (const char* command : {"plans_version_drawings_list", "plans_version_drawing_get",
                              "plans_version_drawing_attach", "plans_drawing_pages_list", "plans_drawing_page_set"})
    EXPECT_EQ(err(command, args)["tag"], "NoProjectOpen") << command;
}

}  // namespace
}  // namespace mosk::testing
