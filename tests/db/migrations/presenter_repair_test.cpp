/*
 * Fills a presenter at schema version 81 with rows, runs the step to 82, and compares the
 * resulting tables with the JSON report the step stores in meta under versions_v82_log. The
 * fixture's helpers insert sets, rooms, versions, subjects and pictures. repair() then migrates
 * the shared connection and hands back the report text, which repair_log() parses. Rows have to be
 * in place before that call, because the report and the repaired rows are both made inside it.
 * Tests that need several files swap a new connection into the fixture for each round.
 */
#include <gtest/gtest.h>

#include <set>

#include "db/migrations/data_repairs/versions_v82.h"
#include "db/migrations/late_fixture.h"
#include "json/value.h"
#include "util/time.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Opt = std::optional<std::string>;
using OptNum = std::optional<double>;

// An empty optional is stored as NULL, so a default Money is an unpaid version with no amount,
// currency or maker. Text is stored exactly as given, which lets tests feed in spellings such as "
// nok ".
struct Money {
  OptNum amount;
  Opt currency;
  Opt made_by;
  bool paid = false;
};

// A file at version 81 whose presenter is filled by each test.
class PresenterRepair : public ::testing::Test {
 protected:
  // Stops one step short of the repair, so the helpers insert into the tables as they stood before
  // it.
  PresenterRepair() : c(project_at(81)) {}

  // With deleted set, deleted_at gets kNow; otherwise it stays NULL and the set is live. Tests
  // with several sets pass distinct positions, since the report lists sets by position.
  void set(const std::string& id, const std::string& label = "Set", double position = 1, bool deleted = false) {
    c.execute(
        "INSERT INTO presentation_sets (id, label, position, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4, ?5)",
        id, label, position, kNow, deleted ? Opt(kNow) : std::nullopt);
  }
  // A room is a presentation_groups row on the 'row' axis. Versions refer to it through
  // row_group_id and subjects through group_id.
  void room(const std::string& id, const std::string& set_id, const std::string& label, double position,
            bool deleted = false) {
    c.execute(
        "INSERT INTO presentation_groups (id, set_id, axis, label, position, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?2, 'row', ?3, ?4, ?5, ?5, ?6)",
        id, set_id, label, position, kNow, deleted ? Opt(kNow) : std::nullopt);
  }
  // The id doubles as the label. The group belongs to a room through row_group_id but sits on the
  // 'column' axis, so a version that names it as its room has no real room.
  void column_group(const std::string& id, const std::string& set_id, const std::string& row_group) {
    c.execute(
        "INSERT INTO presentation_groups (id, set_id, axis, label, position, row_group_id, created_at, updated_at) "
        "VALUES (?1, ?2, 'column', ?1, 1, ?3, ?4, ?4)",
        id, set_id, row_group, kNow);
  }
  // The room goes into row_group_id and the optional column group into group_id. set_id is not
  // filled here: giving a version its set is part of what the repair is tested for.
  void version(const std::string& id, const Opt& room_id, const std::string& label, int position, Money m = {},
               Opt group = std::nullopt) {
    c.execute(
        "INSERT INTO presentation_versions (id, label, position, amount, currency, paid, made_by, row_group_id, "
        "group_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
        id, label, position, m.amount, m.currency, m.paid, m.made_by, room_id, group, kNow);
  }
  // The id doubles as the label, and a null room_id makes a subject that belongs to no room.
  void subject(const std::string& id, const Opt& room_id) {
    c.execute(
        "INSERT INTO presentation_subjects (id, label, group_id, created_at, updated_at) VALUES (?1, ?1, ?2, ?3, ?3)",
        id, room_id, kNow);
  }
  // The image hash is built from the id, so cell "c1" gets "hash-c1" and a test can write out the
  // expected report. The updated_at argument is also used as created_at.
  void cell(const std::string& id, const std::string& subject_id, const std::string& version_id,
            const std::string& status = "draft", const std::string& updated_at = kNow, bool deleted = false) {
    c.execute(
        "INSERT INTO presentation_cells (id, subject_id, version_id, image_hash, status, created_at, updated_at, "
        "deleted_at) VALUES (?1, ?2, ?3, 'hash-' || ?1, ?4, ?5, ?5, ?6)",
        id, subject_id, version_id, status, updated_at, deleted ? Opt(kNow) : std::nullopt);
  }
  // Two rooms, Kitchen (k) first and Bath (b) second, in set "s".
  void kitchen_and_bath() {
    set("s", "Main");
    // The positions matter: Kitchen comes first, so its copy is the one kept when a version exists
    // in both rooms.
    room("k", "s", "Kitchen", 1);
    room("b", "s", "Bath", 2);
  }

  // Migrates only as far as 82, so what tests read afterwards is this step's result and not that
  // of a later one. at(0) throws when no report was written, which fails the test at once.
  std::string repair() {
    db::migrations::migrate_to(c, 82);
    return column(c, "SELECT value FROM meta WHERE key = 'versions_v82_log'").at(0);
  }
  Json repair_log() { return Json::parse(repair()); }

  // Gives each live version as id:label:position:set, for example "k1:v01:1:s", with "-" where no
  // set was assigned. The ordering makes whole lists comparable, including the new positions
  // across rooms.
  std::vector<std::string> live_versions() {
    return column(c, "SELECT id || ':' || label || ':' || position || ':' || COALESCE(set_id, '-') "
                     "FROM presentation_versions WHERE deleted_at IS NULL ORDER BY set_id, position, id");
  }

  // Not const, because tests that run several cases swap a new file into it.
  db::Connection c;
};

// With no rows to repair, the step must still add its columns and index and write a complete
// report.
TEST_F(PresenterRepair, EmptyPresenterWritesTheEmptyReport) {
  std::string text = repair();
  // The time differs on each run, so it is taken from the report and put into the expected text.
  // The rest is compared literally, which pins key order and the form of empty values.
  std::string at = Json::parse(text)["migratedAt"];
  EXPECT_EQ(text, "{\"migratedAt\":\"" + at +
                      "\",\"sets\":[],\"hiddenVersions\":[],\"losers\":[],\"untouchedCells\":[],"
                      "\"foldedColumnGroups\":[],\"widgetsRemapped\":0,\"scratchVersionId\":null,"
                      "\"livePicturesBefore\":0,\"livePicturesAfter\":0}");
  // The comparison above would accept any string as the time, so its format is checked separately.
  EXPECT_TRUE(parse_rfc3339(at).has_value());
  EXPECT_TRUE(c.column_exists("presentation_cells", "note"));
  EXPECT_TRUE(c.column_exists("presentation_versions", "delivered_on"));
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_presentation_versions_set'"),
            std::vector<std::string>{"1"});
}

// A report already in meta marks the file as repaired. The step then has to leave the versions and
// that report as they are, even though k1 and b1 would otherwise merge.
TEST_F(PresenterRepair, AFileAlreadyRepairedIsLeftAlone) {
  kitchen_and_bath();
  version("k1", "k", "v01", 1);
  version("b1", "b", "v01", 1);
  c.exec("INSERT INTO meta (key, value) VALUES ('versions_v82_log', 'earlier')");
  // Read before the migration, while the table still has its version 81 columns.
  auto before = rows(c, "SELECT * FROM presentation_versions ORDER BY id");
  EXPECT_EQ(repair(), "earlier");
  // The columns are named because the table can have delivered_on after the step, and SELECT *
  // would then no longer line up with the rows read before it.
  EXPECT_EQ(rows(c, "SELECT id, label, position, amount, currency, paid, made_by, created_at, updated_at, "
                    "updated_by, deleted_at, remote_id, set_id, group_id, row_group_id FROM presentation_versions "
                    "ORDER BY id"),
            before);
  // Called directly, the repair returns an empty optional when the report exists, so a caller can
  // tell that nothing was done.
  EXPECT_FALSE(db::migrations::data_repairs::repair_versions_v82(c).has_value());
}

// Versions with the same label in different rooms count as copies of one version. The copy in the
// room with the lowest position stays and gets the set; the others are soft-deleted.
TEST_F(PresenterRepair, CopiesOfTheSameVersionMergeIntoTheFirstRoom) {
  kitchen_and_bath();
  version("k1", "k", "v01", 1);
  version("k2", "k", "v02", 2);
  version("b1", "b", "v01", 1);
  version("b2", "b", "v02", 2);
  Json log = repair_log();
  EXPECT_EQ(live_versions(), (std::vector<std::string>{"k1:v01:1:s", "k2:v02:2:s"}));
  EXPECT_EQ(column(c, "SELECT id FROM presentation_versions WHERE deleted_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"b1", "b2"}));
  const Json& merges = log["sets"][0]["merges"];
  // An assertion, since the lines below index into the array.
  ASSERT_EQ(merges.size(), 2u);
  // The full text pins the key order and shows that absent money is written as null. The merged
  // copy is listed with the room it came from.
  EXPECT_EQ(merges[0].dump(),
            R"j({"label":"v01","keptVersionId":"k1","mergedAway":[{"versionId":"b1","label":"v01","room":"Bath",)j"
            R"j("amount":null,"currency":null,"madeBy":null,"paid":false}],"amount":null,"currency":null,)j"
            R"j("madeBy":null,"paid":false})j");
  EXPECT_EQ(merges[1]["keptVersionId"], "k2");
  EXPECT_EQ(log["sets"][0]["setLabel"], "Main");
}

// Labels are compared without outer spaces or case, and repeats inside one room are paired by
// their order. " Draft" and "draft" are the first and second "draft" in Kitchen, so they take
// "draft " and "DRAFT" from Bath in that order.
TEST_F(PresenterRepair, LabelsMatchTrimmedAndCaselessAndByOccurrenceWithinARoom) {
  kitchen_and_bath();
  version("k1", "k", " Draft", 1);
  version("k2", "k", "draft", 2);
  version("k3", "k", "  ", 3);
  version("b1", "b", "draft ", 1);
  version("b2", "b", "DRAFT", 2);
  version("b3", "b", "", 3);
  Json log = repair_log();
  // A set of pairs, because this test is about who merges with whom and not about the order of the
  // report.
  std::set<std::pair<std::string, std::string>> merged;
  for (const auto& m : log["sets"][0]["merges"]) {
    for (const auto& away : m["mergedAway"]) merged.emplace(m["keptVersionId"], away["versionId"]);
  }
  EXPECT_EQ(merged, (std::set<std::pair<std::string, std::string>>{{"k1", "b1"}, {"k2", "b2"}}));
  // Blank labels stand alone: never merged, never relabelled.
  EXPECT_EQ(live_versions(), (std::vector<std::string>{"k1: Draft:1:s", "k2:draft:2:s", "k3:  :3:s", "b3::4:s"}));
  EXPECT_TRUE(log["sets"][0]["conflicts"].empty());
}

// Copies merge when their amounts, currencies and makers do not contradict each other. One
// contradiction turns the whole group into a conflict, and then nothing in it is merged.
TEST_F(PresenterRepair, MoneyDecidesBetweenMergeAndConflict) {
  struct Case {
    const char* name;
    std::vector<Money> copies;
    bool merges;
  };
  // The amount limit is inclusive: 100.0 and 100.5 differ by exactly 0.5 and merge, while 100.0
  // and 100.6 do not. Missing or blank values contradict nothing, and currency and maker are
  // compared without case or outer spaces.
  const std::vector<Case> cases = {
      {"half apart", {{100.0, {}, {}}, {100.5, {}, {}}}, true},
      {"more than half", {{100.0, {}, {}}, {100.6, {}, {}}}, false},
      {"missing amount ignored", {{100.0, {}, {}}, {{}, {}, {}}, {100.4, {}, {}}}, true},
      {"currency case and blanks", {{1.0, "nok", {}}, {1.0, " NOK", {}}}, true},
      {"two currencies", {{1.0, "NOK", {}}, {1.0, "SEK", {}}}, false},
      {"maker case", {{{}, {}, "Ann Berg"}, {{}, {}, "ann berg "}}, true},
      {"two makers", {{{}, {}, "Ann"}, {{}, {}, "Bo"}}, false},
      {"blank maker is absent", {{{}, {}, "Ann"}, {{}, {}, "  "}}, true},
  };
  for (const auto& tc : cases) {
    // A migrated file cannot be used for the next case, so each case gets a new one. The swap
    // leaves the old connection in fresh, which closes it at the end of the round.
    auto fresh = project_at(81);
    std::swap(c, fresh);
    set("s");
    // Each copy goes into a room of its own under the same label. Two in one room would count as
    // separate occurrences and would not be compared.
    for (size_t i = 0; i < tc.copies.size(); ++i) {
      const std::string n = std::to_string(i);
      room("r" + n, "s", "Room " + n, static_cast<double>(i));
      version("v" + n, "r" + n, "v1", 1, tc.copies[i]);
    }
    Json log = repair_log();
    // Both counts are checked, so a group that is dropped from the report or listed twice also
    // fails.
    EXPECT_EQ(log["sets"][0]["merges"].size(), tc.merges ? 1u : 0u) << tc.name;
    EXPECT_EQ(log["sets"][0]["conflicts"].size(), tc.merges ? 0u : 1u) << tc.name;
  }
}

// Each field is filled separately from the first copy, in room order, that has a value. The kept
// version can therefore end up with an amount from one room and a maker from another.
TEST_F(PresenterRepair, MergedMoneyTakesTheFirstValuePresent) {
  set("s");
  room("r1", "s", "A", 1);
  room("r2", "s", "B", 2);
  room("r3", "s", "C", 3);
  // The kept copy starts out with no money at all, so whatever it has afterwards came from the
  // other two.
  version("v1", "r1", "v1", 1, {{}, {}, {}, false});
  version("v2", "r2", "v1", 1, {250.0, " nok ", {}, true});
  version("v3", "r3", "v1", 1, {250.2, {}, "  Ann  ", false});
  Json m = repair_log()["sets"][0]["merges"][0];
  // v1 has no amount, so v2's 250.0 is taken. v3's 250.2 is within the limit and does not block
  // the merge, but it comes later.
  EXPECT_EQ(m["amount"], 250.0);
  // The stored " nok " is trimmed and put in upper case, and the maker below is trimmed with its
  // case kept.
  EXPECT_EQ(m["currency"], "NOK");
  EXPECT_EQ(m["madeBy"], "Ann");
  // One paid copy is enough: only v2 was paid.
  EXPECT_EQ(m["paid"], true);
  // The kept row must hold the same values as the report.
  EXPECT_EQ(rows(c, "SELECT amount, currency, made_by, paid FROM presentation_versions WHERE id = 'v1'"),
            (Rows{{"250.0", "NOK", "Ann", "1"}}));
}

// Copies that disagree on money all stay live and get their room's name added to the label. If
// that label is already used in the set, a number is added as well.
TEST_F(PresenterRepair, ConflictsAreRelabelledWithTheirRoom) {
  kitchen_and_bath();
  version("k1", "k", "v03", 1, {100.0, {}, {}});
  // This label equals "v03 Kitchen" when case is ignored, so k1 cannot take that name and becomes
  // "v03 Kitchen 2".
  version("k2", "k", "V03 KITCHEN", 2);
  version("b1", "b", " v03", 1, {200.0, {}, {}});
  Json conflict = repair_log()["sets"][0]["conflicts"][0];
  EXPECT_EQ(conflict["label"], "v03");
  EXPECT_EQ(conflict["members"][0]["newLabel"], "v03 Kitchen 2");
  // The version object keeps the label from before the change, so the report shows both old and
  // new.
  EXPECT_EQ(conflict["members"][0]["version"]["label"], "v03");
  // The new name is built from the trimmed label: " v03" becomes "v03 Bath".
  EXPECT_EQ(conflict["members"][1]["newLabel"], "v03 Bath");
  // Nothing is removed, and positions run on through the rooms: b1 was 1 in Bath and becomes 3 in
  // the set.
  EXPECT_EQ(live_versions(),
            (std::vector<std::string>{"k1:v03 Kitchen 2:1:s", "k2:V03 KITCHEN:2:s", "b1:v03 Bath:3:s"}));
}

// A room whose label is only spaces cannot tell two versions apart, so "Rom" and its number are
// used instead. Bath is second, which gives "v1 Rom 2".
TEST_F(PresenterRepair, ABlankRoomLendsItsOrdinal) {
  kitchen_and_bath();
  c.exec("UPDATE presentation_groups SET label = '   ' WHERE id = 'b'");
  version("k1", "k", "v1", 1, {1.0, {}, {}});
  version("b1", "b", "v1", 1, {9.0, {}, {}});
  Json conflict = repair_log()["sets"][0]["conflicts"][0];
  EXPECT_EQ(conflict["members"][1]["version"]["room"], "Rom 2");
  EXPECT_EQ(conflict["members"][1]["newLabel"], "v1 Rom 2");
}

// Merging versions can leave a subject with two pictures for one version. The one from the
// subject's own room wins; after that status decides, then the later change, then the smaller id.
TEST_F(PresenterRepair, OnePictureSurvivesPerSubject) {
  struct Case {
    const char* name;
    // status and updated_at of the pictures in the Kitchen copy and the Bath copy
    std::string kitchen_status, kitchen_at, bath_status, bath_at;
    // "b" or "k" makes one of the two pictures the subject's own. "x" is a room without a copy, so
    // the later rules have to decide.
    const char* subject_room;
    const char* winner;
  };
  // Each case lets one rule decide. In the tie, "cb" sorts before "ck". In the last case
  // "Approved" does not match the lower-case status and loses to a draft in spite of its later
  // date.
  const std::vector<Case> cases = {
      {"own room before status", "approved", "2026-01-01", "draft", "2026-01-01", "b", "cb"},
      {"status among other rooms", "draft", "2026-01-05", "approved", "2026-01-01", "x", "cb"},
      {"later change on equal status", "sent", "2026-01-01", "sent", "2026-01-02", "x", "cb"},
      {"smaller id on a full tie", "sent", "2026-01-01", "sent", "2026-01-01", "x", "cb"},
      {"own room in the kept copy", "draft", "2026-01-01", "approved", "2026-01-09", "k", "ck"},
      {"unknown status ranks last", "Approved", "2026-01-09", "draft", "2026-01-01", "x", "cb"},
  };
  for (const auto& tc : cases) {
    auto fresh = project_at(81);
    std::swap(c, fresh);
    kitchen_and_bath();
    // Hall has no version, so a subject placed there has no picture from its own room.
    room("x", "s", "Hall", 3);
    version("k1", "k", "v1", 1);
    version("b1", "b", "v1", 1);
    subject("subj", tc.subject_room);
    cell("ck", "subj", "k1", tc.kitchen_status, tc.kitchen_at);
    cell("cb", "subj", "b1", tc.bath_status, tc.bath_at);
    Json log = repair_log();
    // Whichever picture wins, it must end up on k1, the version that is kept.
    EXPECT_EQ(rows(c, "SELECT id, version_id FROM presentation_cells WHERE deleted_at IS NULL"),
              (Rows{{tc.winner, "k1"}}))
        << tc.name;
    ASSERT_EQ(log["losers"].size(), 1u) << tc.name;
    EXPECT_NE(log["losers"][0]["cellId"], tc.winner) << tc.name;
    // If ck wins it already sits on k1 and nothing needs to move. If cb wins, ck holds that place
    // and has to be parked first, which takes the scratch version.
    EXPECT_EQ(log["scratchVersionId"].is_null(), std::string(tc.winner) == "ck") << tc.name;
  }
}

// A winning picture cannot move to the kept version while another picture of the same subject is
// there, even a deleted one. The two change places by way of a temporary version.
TEST_F(PresenterRepair, AnOccupiedSlotIsFreedThroughOneScratchVersion) {
  kitchen_and_bath();
  version("k1", "k", "v1", 1);
  version("b1", "b", "v1", 1);
  version("k2", "k", "v2", 2);
  version("b2", "b", "v2", 2);
  subject("s1", "b");
  subject("s2", "b");
  // s1: the kitchen picture loses to its own room's and is then in the way.
  cell("s1k", "s1", "k1", "approved");
  // Only a draft, yet it wins because s1 belongs to Bath.
  cell("s1b", "s1", "b1", "draft");
  // s2: a picture deleted long ago holds the kept slot.
  cell("s2old", "s2", "k2", "draft", kNow, /*deleted=*/true);
  cell("s2b", "s2", "b2");
  Json log = repair_log();
  ASSERT_TRUE(log["scratchVersionId"].is_string());
  std::string scratch = log["scratchVersionId"];
  // The pairs have traded versions: s1b is now on k1 and s1k on b1, where it is deleted. s2old was
  // deleted already and only moves out of the way.
  EXPECT_EQ(rows(c, "SELECT id, version_id, deleted_at IS NOT NULL FROM presentation_cells ORDER BY id"),
            (Rows{{"s1b", "k1", "0"}, {"s1k", "b1", "1"}, {"s2b", "k2", "0"}, {"s2old", "b2", "1"}}));
  // The scratch version stays in the table as a soft-deleted row, so it does not show among the
  // live ones.
  EXPECT_EQ(rows(c, "SELECT label, position, deleted_at IS NOT NULL, updated_by FROM presentation_versions "
                    "WHERE id = '" + scratch + "'"),
            (Rows{{"v82 swap", "0", "1", "migration_v82"}}));
  // Both swaps share one scratch version.
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_versions WHERE label = 'v82 swap'"),
            std::vector<std::string>{"1"});
  // Before the step s1k, s1b and s2b were live. s1k lost, which leaves two; s2old counts on
  // neither side.
  EXPECT_EQ(log["livePicturesBefore"], 3);
  EXPECT_EQ(log["livePicturesAfter"], 2);
}

// The report must not depend on insertion order, so the subjects go in as c, a, b and are expected
// as a, b, c.
TEST_F(PresenterRepair, LosersAreReportedInSubjectOrder) {
  kitchen_and_bath();
  version("k1", "k", "v1", 1);
  version("b1", "b", "v1", 1);
  for (const char* s : {"s-c", "s-a", "s-b"}) {
    subject(s, "k");
    cell(std::string(s) + "-k", s, "k1");
    cell(std::string(s) + "-b", s, "b1");
  }
  Json log = repair_log();
  std::vector<std::string> order;
  for (const auto& l : log["losers"]) order.push_back(l["subjectId"]);
  EXPECT_EQ(order, (std::vector<std::string>{"s-a", "s-b", "s-c"}));
}

// A version gets a set only through a live room in a live set. The others are listed with the
// reason and keep an empty set_id.
TEST_F(PresenterRepair, VersionsOutsideAnyRoomAreHiddenWithTheirReason) {
  set("s");
  set("gone", "Gone", 2, /*deleted=*/true);
  room("r", "s", "Kitchen", 1);
  room("r-dead", "s", "Old", 2, /*deleted=*/true);
  room("r-orphan", "gone", "Lost", 1);
  // Live and in a live set, but not on the row axis, so v-column below is reported as no_room just
  // like a version with no room id.
  column_group("cg", "s", "r");
  version("v-ok", "r", "v1", 1);
  version("v-room-deleted", "r-dead", "v1", 1);
  version("v-set-deleted", "r-orphan", "v1", 1);
  version("v-no-room", std::nullopt, "v1", 1);
  version("v-column", "cg", "v1", 1);
  Json log = repair_log();
  // The list is ordered by version id and not by insertion.
  EXPECT_EQ(log["hiddenVersions"].dump(),
            R"j([{"versionId":"v-column","label":"v1","rowGroupId":"cg","reason":"no_room"},)j"
            R"j({"versionId":"v-no-room","label":"v1","rowGroupId":null,"reason":"no_room"},)j"
            R"j({"versionId":"v-room-deleted","label":"v1","rowGroupId":"r-dead","reason":"room_deleted"},)j"
            R"j({"versionId":"v-set-deleted","label":"v1","rowGroupId":"r-orphan","reason":"set_deleted"}])j");
  EXPECT_EQ(column(c, "SELECT id FROM presentation_versions WHERE set_id IS NOT NULL"),
            std::vector<std::string>{"v-ok"});
  // Column groups are listed in the report and no live ones may be left.
  EXPECT_EQ(log["foldedColumnGroups"].dump(), R"j([{"groupId":"cg","label":"cg"}])j");
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_groups WHERE axis = 'column' AND deleted_at IS NULL"),
            std::vector<std::string>{"0"});
}

// A picture is reported instead of placed when its subject has no room or its version was deleted
// before the step.
TEST_F(PresenterRepair, PicturesItCannotPlaceAreListedAndLeftAlone) {
  set("s");
  room("r", "s", "Kitchen", 1);
  version("v", "r", "v1", 1);
  version("v-dead", "r", "v2", 2);
  // The version helper has no deleted flag, so the row is changed afterwards. Any value other than
  // NULL counts as deleted.
  c.exec("UPDATE presentation_versions SET deleted_at = 'x' WHERE id = 'v-dead'");
  subject("roomless", std::nullopt);
  subject("placed", "r");
  cell("c1", "roomless", "v");
  cell("c2", "placed", "v-dead");
  Json log = repair_log();
  EXPECT_EQ(log["untouchedCells"].dump(),
            R"j([{"cellId":"c1","subjectId":"roomless","versionId":"v","imageHash":"hash-c1",)j"
            R"j("reason":"subject_without_room"},{"cellId":"c2","subjectId":"placed","versionId":"v-dead",)j"
            R"j("imageHash":"hash-c2","reason":"version_deleted"}])j");
}

// Covers the money totals per maker and currency before and after merging, the warning about
// likely duplicates, and the order of sets in the report.
TEST_F(PresenterRepair, StillToPayDuplicatesAndEmptySetsAreReported) {
  set("s", "Main", 1);
  set("empty", "Nothing", 2);
  set("t", "Other", 3);
  room("r1", "s", "A", 1);
  room("r2", "s", "B", 2);
  room("r3", "t", "C", 1);
  // Ann's unpaid versions add up to 10.005 + 0.001 + 10.2 = 20.206, reported as 20.21. a4 is paid
  // and is left out of the sum.
  version("a1", "r1", "v1", 1, {10.005, "nok", "Ann"});
  version("a2", "r1", "v2", 2, {0.001, "NOK", "ann"});
  version("a3", "r1", "v3", 3, {7.0, "EUR", "Bo"});
  version("a4", "r1", "v4", 4, {10.3, "NOK", "Ann", true});
  version("a5", "r1", "v5", 5, {10.2, " nok", "ANN"});
  // The same version as a3 in another room. Before the merge Bo is owed 7.0 twice, 14.0 in all,
  // and afterwards 7.0.
  version("b3", "r2", "v3", 1, {7.0, "eur", "Bo"});
  // The two amounts in this set sum to 10.006 and are reported as 10.01.
  version("t1", "r3", "x1", 1, {10.005, "NOK", "Cy"});
  version("t2", "r3", "x2", 2, {0.001, "NOK", "Cy"});
  std::string text = repair();
  // Searches the raw text, so number formats such as 14.0 and the key order are checked too.
  auto has = [&](const std::string& piece) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n in " << text;
  };
  has(R"j("stillToPayBefore":[{"madeBy":"Ann","currency":"NOK","total":20.21},)j"
      R"j({"madeBy":"Bo","currency":"EUR","total":14.0}],)j"
      R"j("stillToPayAfter":[{"madeBy":"Ann","currency":"NOK","total":20.21},)j"
      R"j({"madeBy":"Bo","currency":"EUR","total":7.0}])j");
  // a1 and a5 have different labels, but the same maker and currency and amounts only 0.195 apart.
  // a4 at 10.3 is just as close but is paid, and it is not listed.
  has(R"j("suspectedDuplicates":[{"first":{"versionId":"a1","label":"v1","room":"A","amount":10.005,)j"
      R"j("currency":"nok","madeBy":"Ann","paid":false},"second":{"versionId":"a5","label":"v5","room":"A",)j"
      R"j("amount":10.2,"currency":" nok","madeBy":"ANN","paid":false}}])j");
  // A set with no versions still gets an entry, with empty lists.
  has(R"j({"setId":"empty","setLabel":"Nothing","merges":[],"conflicts":[],"suspectedDuplicates":[],)j"
      R"j("stillToPayBefore":[],"stillToPayAfter":[]})j");
  has(R"j("stillToPayBefore":[{"madeBy":"Cy","currency":"NOK","total":10.01}])j");
  Json log = Json::parse(text);
  std::vector<std::string> order;
  for (const auto& set : log["sets"]) order.push_back(set["setId"]);
  // By position. Sorting by id would have put "empty" first.
  EXPECT_EQ(order, (std::vector<std::string>{"s", "empty", "t"}));
}

// Board widgets store version ids inside their JSON. After a merge those ids must point to the
// kept version, or the widget would refer to a deleted one.
TEST_F(PresenterRepair, WidgetsFollowTheMergedVersions) {
  kitchen_and_bath();
  version("k1", "k", "v1", 1);
  version("b1", "b", "v1", 1);
  c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('board', 'B', ?1, ?1)", kNow);
  auto item = [&](const std::string& id, const std::string& type, const std::string& data) {
    c.execute(
        "INSERT INTO board_items (id, board_id, type, data, created_at, updated_at) VALUES (?1, 'board', ?2, ?3, ?4, "
        "?4)",
        id, type, data, kNow);
  };
  item("w1", "versions", R"j({"snapshotData":{"steps":[{"versionId":"b1","versionLabel":"v1"},{"versionId":"k1"}]},"z":0})j");
  item("w2", "versions", R"j({"snapshotData":{"steps":[{"versionId":"k1"}]}})j");
  // The same id in an item of another type, which must stay as it is.
  item("other", "text", R"j({"snapshotData":{"steps":[{"versionId":"b1"}]}})j");
  Json log = repair_log();
  // Only w1 changes: w2 already refers to k1, so it is not counted.
  EXPECT_EQ(log["widgetsRemapped"], 1);
  // Only the id is replaced. The other keys keep their values and order, and w1 ends up with two
  // steps for k1, which are not joined.
  EXPECT_EQ(rows(c, "SELECT id, data FROM board_items ORDER BY id"),
            (Rows{{"other", R"j({"snapshotData":{"steps":[{"versionId":"b1"}]}})j"},
                  {"w1", R"j({"snapshotData":{"steps":[{"versionId":"k1","versionLabel":"v1"},{"versionId":"k1"}]},"z":0})j"},
                  {"w2", R"j({"snapshotData":{"steps":[{"versionId":"k1"}]}})j"}}));
}

// Runs the same data through two separate files, with a conflict, a merge and several picture
// swaps, so that an unstable order anywhere in the report shows up.
TEST_F(PresenterRepair, TheSameFileGivesTheSameReport) {
  auto fill = [this] {
    kitchen_and_bath();
    version("k1", "k", "v1", 1, {5.0, "NOK", {}});
    version("b1", "b", "v1", 1, {9.0, "NOK", {}});
    version("k2", "k", "v2", 2);
    version("b2", "b", "v2", 2);
    // Inserted out of order, so the report cannot match merely by following a sorted insert.
    for (const char* s : {"s3", "s1", "s2"}) {
      subject(s, "b");
      cell(std::string(s) + "k", s, "k2", "approved");
      cell(std::string(s) + "b", s, "b2", "draft");
    }
  };
  fill();
  Json first = repair_log();
  auto fresh = project_at(81);
  std::swap(c, fresh);
  fill();
  Json second = repair_log();
  // The time and the generated scratch id differ between runs by nature, so they are removed
  // before comparing.
  first.erase("migratedAt");
  second.erase("migratedAt");
  first.erase("scratchVersionId");
  second.erase("scratchVersionId");
  EXPECT_EQ(first.dump(), second.dump());
}

// The repair and its report belong to one transaction: if the report cannot be written, the schema
// changes and merges must be undone as well.
TEST_F(PresenterRepair, AFailureLeavesNeitherRepairNorReport) {
  kitchen_and_bath();
  version("k1", "k", "v1", 1);
  version("b1", "b", "v1", 1);
  // Makes just the insert of the report fail, so rows and columns the step changed before it have
  // to be rolled back.
  c.exec(
      "CREATE TRIGGER refuse_log BEFORE INSERT ON meta WHEN NEW.key = 'versions_v82_log' "
      "BEGIN SELECT RAISE(ABORT, 'no room for the log'); END;");
  auto before = rows(c, "SELECT * FROM presentation_versions ORDER BY id");
  EXPECT_THROW(db::migrations::migrate_to(c, 82), db::SqliteError);
  // Still at 81, so a later attempt would run the step again from the beginning.
  EXPECT_EQ(c.user_version(), 81);
  EXPECT_FALSE(c.column_exists("presentation_cells", "note"));
  EXPECT_EQ(rows(c, "SELECT * FROM presentation_versions ORDER BY id"), before);
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM meta WHERE key = 'versions_v82_log'"), std::vector<std::string>{"0"});
}

// Takes a repaired file with a merge, a conflict, a suspected duplicate and a picture swap through
// the later steps, to show that they accept what the repair leaves behind.
TEST_F(PresenterRepair, TheRepairedFileMigratesToTheLastVersion) {
  kitchen_and_bath();
  version("k1", "k", "v1", 1);
  version("b1", "b", "v1", 1);
  version("k2", "k", "v2", 2, {100.0, "NOK", {}});
  version("b2", "b", "v2", 2, {300.0, "NOK", {}});
  // Only 0.2 from k2's 100.0 under another label, which makes the pair a suspected duplicate. k2
  // and b2 conflict, since 100 and 300 are too far apart.
  version("k3", "k", "v3", 3, {100.2, "NOK", {}});
  subject("s1", "b");
  cell("c1k", "s1", "k1", "approved");
  cell("c1b", "s1", "b1");
  // repair() is not called here: this call does the migrating, and the report read below exists
  // only after it.
  expect_sound_at_last_version(c);
  Json log = Json::parse(column(c, "SELECT value FROM meta WHERE key = 'versions_v82_log'").at(0));
  EXPECT_EQ(log["sets"][0]["merges"].size(), 1u);
  EXPECT_EQ(log["sets"][0]["conflicts"].size(), 1u);
  EXPECT_EQ(log["sets"][0]["suspectedDuplicates"].size(), 1u);
  EXPECT_TRUE(log["scratchVersionId"].is_string());
  EXPECT_EQ(rows(c, "SELECT id, version_id FROM presentation_cells WHERE deleted_at IS NULL"), (Rows{{"c1b", "k1"}}));
}

}  // namespace
}  // namespace mosk::late_steps_test
