// Drawings: creation, listing, the file store and the active version.
#include <gtest/gtest.h>

#include "dispatch/data_url.h"
#include "dispatch/write.h"
#include "plans/active_version.h"
#include "plans/commands.h"
#include "plans/plans_fixture.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

// Adds nothing to PlansTest; the type only gives these tests a suite of their own.
class PlanDrawings : public PlansTest {};

TEST_F(PlanDrawings, CreateTrimsTheNameStoresOneRowLogsItAndAnnounces) {
  clock().set("2025-02-03T04:05:06.5Z");
  // A fraction of a second is stored with three digits: .5 becomes .500.
  const std::string now = "2025-02-03T04:05:06.500+00:00";
  // The name is padded with a no-break space and a tab, so trimming has to know Unicode white
  // space and not just ASCII.
  Json d = ok("plans_drawing_create", {{"name", "\u00a0 Ground floor \t"}, {"kind", "floorplan"}});
  // The order of the keys is compared along with their names.
  EXPECT_EQ(keys(d), (std::vector<std::string>{"id", "spaceId", "name", "kind", "sheetGroup", "position", "createdAt",
                                               "updatedAt"}));
  EXPECT_EQ(d["name"], "Ground floor");
  EXPECT_EQ(d["kind"], "floorplan");
  EXPECT_EQ(d["spaceId"], nullptr);
  EXPECT_EQ(d["sheetGroup"], nullptr);
  // Compared as text because the position is a real number: as a JSON number, 1 would be equal to
  // 1.0.
  EXPECT_EQ(d["position"].dump(), "1.0");
  EXPECT_EQ(d["createdAt"], now);
  EXPECT_EQ(d["updatedAt"], now);
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(d["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(q("SELECT updated_by, deleted_at, remote_id FROM drawings"),
            (std::vector<std::vector<std::string>>{{"solo", "NULL", "NULL"}}));
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{now, "drawings", d["id"], "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated}));
  // The list must return the same object as the creation did, field by field.
  EXPECT_EQ(ok("plans_drawings_list"), Json::array({d}));
}

TEST_F(PlanDrawings, EveryKindIsAcceptedAndAnythingElseRefusedBeforeAWrite) {
  // One drawing for each of the eight kinds, which the count of 8 below relies on.
  for (const char* kind : {"floorplan", "elevation", "section", "detail", "site", "electrical", "furniture", "other"})
    EXPECT_EQ(ok("plans_drawing_create", {{"name", kind}, {"kind", kind}})["kind"], kind);
  // Taken after the accepted drawings, so an equal id later shows that the refusals logged
  // nothing.
  const int64_t logged = last_log_id();
  take_events();
  struct Case {
    const char* name;
    const char* kind;
    std::string message;
  };
  // Kinds are compared exactly, with no trimming and no change of case, while a name of nothing
  // but white space counts as empty.
  const Case cases[] = {
      {" \u2003 ", "floorplan", "drawing name cannot be empty"},
      {"", "nonsense", "drawing name cannot be empty"},  // the name is checked first
      {"A", "Floorplan", "unknown drawing kind: Floorplan"},
      {"A", " floorplan", "unknown drawing kind:  floorplan"},
      {"A", "floorplan ", "unknown drawing kind: floorplan "},
      {"A", "", "unknown drawing kind: "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err("plans_drawing_create", {{"name", c.name}, {"kind", c.kind}}), invalid(c.message)) << c.kind;
  EXPECT_EQ(one("SELECT count(*) FROM drawings"), "8");
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
}

TEST_F(PlanDrawings, PositionsFollowTheLiveDrawingsOnly) {
  const std::string first = drawing("A");
  EXPECT_EQ(one("SELECT position FROM drawings"), "1.0");
  auto b = build();
  // Put in directly at position 5, which leaves a gap after the first drawing.
  plan_drawing(b, "Built", 5);
  const std::string third = drawing("C");
  // The next position is the highest live one plus one: 5 + 1 = 6.0. Counting the drawings would
  // have given 3.
  EXPECT_EQ(one("SELECT position FROM drawings WHERE id = '" + third + "'"), "6.0");
  for (const Json& d : ok("plans_drawings_list")) ok("plans_drawing_delete", {{"id", d["id"]}});
  EXPECT_EQ(ok("plans_drawings_list"), Json::array());
  // With every drawing deleted the positions start again at 1.0, although the deleted rows are
  // still in the table.
  EXPECT_EQ(ok("plans_drawing_create", {{"name", "Again"}, {"kind", "site"}})["position"], 1.0);
}

TEST_F(PlanDrawings, ListOrdersByPositionThenCreationAndLeavesDeletedOut) {
  // The rows go in out of order, so insertion order cannot pass for sorting. The deleted one has
  // the lowest position and would come first if it were not filtered out.
  build().sql(
      "INSERT INTO drawings (id, name, position, created_at, updated_at, deleted_at) VALUES "
      "('late', 'L', 1.0, '2024-02-01T00:00:00+00:00', 'u', NULL), "
      "('early', 'E', 1.0, '2024-01-01T00:00:00+00:00', 'u', NULL), "
      "('first', 'F', 0.5, '2024-03-01T00:00:00+00:00', 'u', NULL), "
      "('gone', 'G', 0.1, '2024-03-01T00:00:00+00:00', 'u', 'd')");
  // The two drawings at 1.0 are ordered by creation time, January before February.
  EXPECT_EQ(ids(ok("plans_drawings_list")), (std::vector<std::string>{"first", "early", "late"}));
  EXPECT_EQ(ok("plans_drawings_list")[0]["kind"], "other");  // the column's default
}

// The space must be a row of `spaces`: a deleted space still is one, an
// empty text is not. The empty text is refused like any other unknown id
// rather than stored, since the reference is enforced; a sheet group has no
// such reference and keeps its empty text.
TEST_F(PlanDrawings, SpaceIdMustNameASpaceRowAndTheSheetGroupIsStoredAsGiven) {
  auto b = build();
  const std::string room = b.room("Kitchen");
  const std::string gone = b.room("Attic");
  // The space is deleted by its stamp alone; its row stays, and the reference needs no more than
  // that.
  b.sql("UPDATE spaces SET deleted_at = ?1 WHERE id = ?2", kStart, gone);
  Json in_room = ok("plans_drawing_create",
                    {{"name", "K"}, {"kind", "floorplan"}, {"spaceId", room}, {"sheetGroup", " Level 1 "}});
  // Unlike the drawing's name, the sheet group is not trimmed.
  EXPECT_EQ(in_room["spaceId"], room);
  EXPECT_EQ(in_room["sheetGroup"], " Level 1 ");
  EXPECT_EQ(ok("plans_drawing_create", {{"name", "A"}, {"kind", "site"}, {"spaceId", gone}})["spaceId"], gone);
  Json empty_group = ok("plans_drawing_create", {{"name", "S"}, {"kind", "site"}, {"spaceId", nullptr},
                                                 {"sheetGroup", ""}});
  EXPECT_EQ(empty_group["sheetGroup"], "");
  EXPECT_EQ(empty_group["spaceId"], nullptr);
  EXPECT_EQ(one("SELECT sheet_group FROM drawings WHERE id = '" + empty_group["id"].get<std::string>() + "'"), "");

  const int64_t logged = last_log_id();
  take_events();
  // Both ids fail on the foreign key, during the insert itself, so the checks below show that the
  // failed write left no row, no log entry and no event.
  for (const char* space : {"", "no-such-space"})
    EXPECT_EQ(err("plans_drawing_create", {{"name", "X"}, {"kind", "site"}, {"spaceId", space}}), kFk) << space;
  EXPECT_EQ(one("SELECT count(*) FROM drawings"), "3");
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
}

TEST_F(PlanDrawings, ArgumentsOfTheWrongTypeAreRejectedBeforeAnyWork) {
  Json rejected = err("plans_drawing_create", {{"name", "A"}, {"kind", "site"}, {"spaceId", 5}});
  ASSERT_TRUE(rejected.is_string());
  // Searching backwards from position 0 can only match at the start, so this tests a prefix; the
  // rest of the message is left open. Such rejections are plain strings, unlike the errors a
  // command returns.
  EXPECT_EQ(rejected.get<std::string>().rfind("invalid args `spaceId` for command `plans_drawing_create`: ", 0), 0u);
  // A missing argument is rejected in the same way as one of the wrong type; here it is the kind.
  EXPECT_TRUE(err("plans_drawing_create", {{"name", "A"}}).is_string());
  EXPECT_EQ(one("SELECT count(*) FROM drawings"), "0");
}

TEST_F(PlanDrawings, AssetStoreKeepsTheBytesByHashAndNothingElse) {
  const auto stamp = meta("updated_at");
  const std::string empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(ok("plans_asset_store", {{"dataUrl", "data:image/png;base64,"}, {"width", 0}, {"height", 0}}),
            empty_hash);
  // Contains bytes outside ASCII, so the data must be stored as bytes and not treated as text.
  const std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  const std::string pdf_hash = sha256_hex(pdf);
  EXPECT_EQ(ok("plans_asset_store",
                {{"dataUrl", "data:application/pdf;base64," + base64_encode(pdf)}, {"width", 0}, {"height", 0}}),
            pdf_hash);
  // The same bytes again, under another type and size: the first row stays.
  clock().set("2025-06-01T00:00:00Z");
  // The hash alone identifies the content. The row checked below keeps its first type, size and
  // creation time, and the new values are dropped.
  EXPECT_EQ(ok("plans_asset_store",
                {{"dataUrl", "data:;base64," + base64_encode(pdf)}, {"width", 4294967295u}, {"height", 7}}),
            pdf_hash);
  const std::string raster = "raster bytes";
  // 4294967295 is the largest 32-bit unsigned number and must be stored unchanged. A data URL
  // without a type is accepted and leaves the type empty.
  EXPECT_EQ(ok("plans_asset_store", {{"dataUrl", "data:;base64," + base64_encode(raster)}, {"width", 4294967295u},
                                     {"height", 7}}),
            sha256_hex(raster));
  // Two rows share a creation time, so the type settles their order and makes the result fixed.
  EXPECT_EQ(q("SELECT hash, mime, length(bytes), width, height, created_at, kind FROM images ORDER BY created_at, mime"),
            (std::vector<std::vector<std::string>>{
                {pdf_hash, "application/pdf", std::to_string(pdf.size()), "0", "0", kStart, "original"},
                {empty_hash, "image/png", "0", "0", "0", kStart, "original"},
                {sha256_hex(raster), "", std::to_string(raster.size()), "4294967295", "7",
                 "2025-06-01T00:00:00+00:00", "original"},
            }));
  // Storing a file does not count as a change to the project: no log row, no new updated_at and no
  // event.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_TRUE(events().empty());
}

TEST_F(PlanDrawings, AssetStoreRefusals) {
  struct Case {
    Json args;
    Json failure;
  };
  // The "data:" prefix is matched with its case, the base64 marker is required, and line breaks
  // inside the base64 text are not skipped.
  const Case cases[] = {
      {{{"dataUrl", "DATA:image/png;base64,QUJD"}, {"width", 1}, {"height", 1}}, invalid("expected a data: URL")},
      {{{"dataUrl", "data:image/png,A%20B"}, {"width", 1}, {"height", 1}}, invalid("expected a base64 data URL")},
      {{{"dataUrl", "data:image/png;base64,QUJD\r\nQUJD"}, {"width", 1}, {"height", 1}},
       invalid("invalid base64: " + base64_fault("QUJD\r\nQUJD"))},
  };
  for (const Case& c : cases) EXPECT_EQ(err("plans_asset_store", c.args), c.failure) << c.args.dump();
  // Sizes are unsigned 32-bit integers, written as plain integers.
  for (Json size : {Json(-1), Json(1.5), Json::parse("1e3"), Json(4294967296ull), Json("1")}) {
    // Each size fails while the arguments are read: negative, fractional, written with an exponent
    // although the value is whole, one above the limit, and given as text.
    Json rejected = err("plans_asset_store", {{"dataUrl", "data:;base64,"}, {"width", size}, {"height", 0}});
    ASSERT_TRUE(rejected.is_string()) << size.dump();
    EXPECT_EQ(rejected.get<std::string>().rfind("invalid args `width` for command `plans_asset_store`: ", 0), 0u)
        << rejected.dump();
  }
  EXPECT_EQ(one("SELECT count(*) FROM images"), "0");
}

// A drawing file has no size limit of its own: a scanned plan over the 50 MB
// that other uploads are held to is stored whole.
TEST_F(PlanDrawings, AssetStoreTakesAFileOverFiftyMegabytes) {
  // One byte over the limit: 50 * 1024 * 1024 is 52,428,800.
  std::string pdf(52'428'801, 'p');
  // Replaces nine characters by nine, so the length stays as it was.
  pdf.replace(0, 9, "%PDF-1.7\n");
  const std::string hash = sha256_hex(pdf);
  Json args = {{"dataUrl", dispatch::data_url::make("application/pdf", pdf)}, {"width", 0}, {"height", 0}};
  // Frees the raw bytes before the command runs, since the arguments already hold them as about 70
  // MB of base64. The hash had to be taken before this.
  pdf = {};
  EXPECT_EQ(ok("plans_asset_store", std::move(args)), hash);
  EXPECT_EQ(q("SELECT mime, length(bytes) FROM images WHERE hash = '" + hash + "'"),
            (std::vector<std::vector<std::string>>{{"application/pdf", "52428801"}}));
}

TEST_F(PlanDrawings, ActiveVersionIsTheMetaEntryAsItStands) {
  EXPECT_EQ(ok("plans_active_version_id"), version_);
  build().sql("UPDATE meta SET value = 'a-deleted-or-unknown-version' WHERE key = 'active_version_id'");
  // The value is returned without a look at the versions, so a caller cannot take it as proof that
  // the version exists.
  EXPECT_EQ(ok("plans_active_version_id"), "a-deleted-or-unknown-version");
  build().sql("DELETE FROM meta WHERE key = 'active_version_id'");
  EXPECT_EQ(ok("plans_active_version_id"), nullptr);
  // The C++ function gives an empty optional where the command gives null.
  EXPECT_FALSE(state::with_conn(states().app, [](db::Connection& c) { return plans::active_version_id(c); }));
}

TEST_F(PlanDrawings, NoProjectOpen) {
  ok("file_close");
  for (const char* command : {"plans_drawings_list", "plans_drawing_create", "plans_asset_store",
                              "plans_active_version_id", "plans_drawing_delete"}) {
    // One set of arguments serves all the commands. The kind and the data URL are bad on purpose,
    // so a NoProjectOpen answer shows that the open project is checked before those values are.
    Json args = {{"name", "A"}, {"kind", "bad kind"}, {"dataUrl", "nonsense"}, {"width", 0}, {"height", 0},
                 {"id", "x"}};
    EXPECT_EQ(err(command, args)["tag"], "NoProjectOpen") << command;
  }
}

// "plans:updated" goes out once the change is committed and the project
// lock is free, so a window that reads on the event sees the change.
TEST_F(PlanDrawings, TheEventIsSentOnlyAfterTheCommit) {
  std::vector<std::string> seen;
  // The callback runs at the moment an event is sent, so it can record what a listener would find
  // just then.
  platform::HeadlessShell shell(config_dir(), resource_dir(), [&](std::string_view e, const Json&) {
    // Taking the lock without waiting shows whether the sender still holds it. It is released
    // again before the query runs.
    const bool free = states().app.mutex.try_lock();
    if (free) states().app.mutex.unlock();
    seen.push_back(std::string(e) + (free ? " drawings=" + one("SELECT count(*) FROM drawings") : " under the lock"));
  });
  // The context carries this shell in place of the fixture's, which is why the handler is looked
  // up and called directly below.
  dispatch::Ctx ctx{states(), shell, "main", "plans_drawing_create", clock().as_clock()};
  dispatch::Handler create = nullptr;
  for (const auto& entry : plans::commands())
    if (entry.name == "plans_drawing_create") create = entry.handler;
  ASSERT_NE(create, nullptr);
  Json ok_args = {{"name", "A"}, {"kind", "site"}};
  create(dispatch::Args("plans_drawing_create", ok_args), ctx);
  // The count is already 1 when the event arrives, so the new row is visible to whoever reads on
  // it.
  EXPECT_EQ(seen, (std::vector<std::string>{"plans:updated drawings=1"}));
  Json bad_args = {{"name", "A"}, {"kind", "nope"}};
  EXPECT_THROW(create(dispatch::Args("plans_drawing_create", bad_args), ctx), AppError);
  // The refused creation sent nothing.
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace mosk::testing
