// The rounds check: findings from the presenter repair's report, keeping
// rounds apart, joining them, and the report itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "presentations/presenter/presenter_fixture.h"

namespace mosk::testing {
namespace {

// A round reference as the repair's report writes it.
Json ref(const std::string& id, const std::string& label, const std::string& room) {
  // The four trailing money fields are fixed filler; only the id, label and room differ between
  // references.
  return {{"versionId", id},     {"label", label},    {"room", room}, {"amount", nullptr},
          {"currency", nullptr}, {"madeBy", nullptr}, {"paid", false}};
}

// Each test starts with four rounds whose positions differ from their creation order, so a reply
// sorted by position can't be mistaken for one in creation or report order.
class RoundsCheck : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    auto b = build();
    set_id = presentation_set_row(b, "Main", 1);
    for (const char* r : {"a1", "b5", "c2", "d7"}) ids[r] = presentation_version_row(b, set_id, r, 0);
    // Positions b5 1, c2 2, a1 3, d7 4.
    const std::pair<const char*, int64_t> order[] = {{"b5", 1}, {"c2", 2}, {"a1", 3}, {"d7", 4}};
    // Runs after the loop above has filled ids, since position looks the round up there.
    for (const auto& [r, p] : order) position(r, p);
  }
  void position(const std::string& r, int64_t p) {
    // Written straight to the table, which leaves the reorder command out of the setup.
    build().sql("UPDATE presentation_versions SET position = ?1 WHERE id = ?2", p, ids[r]);
  }
  // The report of one set: a conflict "v02" of a1, b5, c2 and two suspected
  // duplicates, (c2, a1) inside the conflict and (d7, a1) half outside it.
  Json report() {
    // Members stand in the order a1, b5, c2, while their positions are 3, 1, 2. The order in the
    // report and the order on the grid therefore disagree on purpose.
    Json conflict = {
        {"label", "v02"},
        {"members", Json::array({{{"version", ref(ids["a1"], "v02 Kitchen", "Kitchen")}, {"newLabel", "x"}},
                                 {{"version", ref(ids["b5"], "v02", "Bath")}, {"newLabel", "y"}},
                                 {{"version", ref(ids["c2"], "v02 Hall", "Hall")}, {"newLabel", "z"}}})}};
    Json set = {{"setId", set_id},
                {"setLabel", "Main"},
                {"merges", Json::array()},
                {"conflicts", Json::array({conflict})},
                {"suspectedDuplicates",
                 Json::array({{{"first", ref(ids["c2"], "v02 Hall", "Hall")}, {"second", ref(ids["a1"], "", "")}},
                              {{"first", ref(ids["d7"], "Final", "Attic")}, {"second", ref(ids["a1"], "", "K")}}})},
                {"stillToPayBefore", Json::array()},
                {"stillToPayAfter", Json::array()}};
    // The sets array opens with an entry whose setId is the number 7 and which has no other field.
    // Finding the real set means getting past it, and the log command must still hand it back
    // unchanged.
    return {{"migratedAt", "2025-01-01T00:00:00+00:00"},
            {"sets", Json::array({{{"setId", 7}}, set})},
            {"hiddenVersions", Json::array()},
            {"losers", Json::array()},
            {"untouchedCells", Json::array()},
            {"foldedColumnGroups", Json::array()},
            {"widgetsRemapped", 0},
            {"scratchVersionId", nullptr},
            {"livePicturesBefore", 0},
            {"livePicturesAfter", 0}};
  }
  // An upsert, so it works both when the project already has a report row and after a test has
  // deleted it. The text is stored as given, which lets a test plant malformed JSON.
  void store_report(const std::string& text) {
    build().sql(
        "INSERT INTO meta (key, value) VALUES ('versions_v82_log', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        text);
  }
  // A finding's key is its kind, a colon and the ids of its rounds in ascending order, joined by
  // commas. The ids are made at run time, so the order has to be computed here and can't be
  // written out as a1, b5, c2.
  std::string conflict_key() { return "conflict:" + sorted({ids["a1"], ids["b5"], ids["c2"]}); }
  std::string duplicate_key() { return "duplicate:" + sorted({ids["d7"], ids["a1"]}); }
  static std::string sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  }
  Json list() { return ok("presentation_rounds_check_list", {{"setId", set_id}}); }
  // Returns the bare value of the call, be it a result or an error, so the same helper serves
  // tests that expect success and tests that expect a refusal.
  Json keep_apart(const std::string& key) {
    return call("presentation_rounds_check_keep_apart", {{"setId", set_id}, {"key", key}}).value;
  }
  Json join(const std::string& key, const std::string& keep) {
    return call("presentation_rounds_check_join", {{"setId", set_id}, {"key", key}, {"keepId", keep}}).value;
  }

  std::string set_id;
  std::map<std::string, std::string> ids;
};

// No report and an unreadable report are expected to behave alike: an empty list of findings and a
// null log, with no error. Settling or joining is refused instead, because no finding carries the
// key.
TEST_F(RoundsCheck, WithoutAReportThereIsNothingToCheck) {
  build().sql("DELETE FROM meta WHERE key = 'versions_v82_log'");
  EXPECT_EQ(list(), Json::array());
  EXPECT_EQ(ok("presentation_versions_v82_log"), nullptr);
  EXPECT_EQ(keep_apart("conflict:a,b"), invalid("no open rounds check: conflict:a,b"));
  EXPECT_EQ(join("conflict:a,b", "a"), invalid("no open rounds check: conflict:a,b"));
  store_report("{not json");
  EXPECT_EQ(list(), Json::array());
  EXPECT_EQ(ok("presentation_versions_v82_log"), nullptr);
}

// The report holds three candidates but only two findings come out. The pair (c2, a1) is already
// covered by the conflict of a1, b5 and c2, while (d7, a1) reaches outside it and stands alone.
TEST_F(RoundsCheck, FindingsFollowTheReportAndTheLiveRounds) {
  store_report(report().dump());
  Json findings = list();
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0]["key"], conflict_key());
  EXPECT_EQ(findings[0]["kind"], "conflict");
  EXPECT_EQ(findings[0]["label"], "v02");
  // By position, whatever the report's order.
  std::vector<Json> rounds;
  for (const Json& m : findings[0]["members"]) rounds.push_back(m["version"]["id"]);
  EXPECT_EQ(rounds, (std::vector<Json>{ids["b5"], ids["c2"], ids["a1"]}));
  EXPECT_EQ(pluck(findings[0]["members"], "room"), (std::vector<Json>{"Bath", "Hall", "Kitchen"}));
  EXPECT_EQ(findings[0]["members"][0]["version"]["position"], 1);
  // (c2, a1) lies inside the conflict; (d7, a1) only half.
  EXPECT_EQ(findings[1]["key"], duplicate_key());
  // The a1 entry of this pair has an empty label, so the text can only come from d7's entry. The
  // rooms still follow position: a1 at 3 gives K, then d7 at 4 gives Attic.
  EXPECT_EQ(findings[1]["label"], "Final");
  EXPECT_EQ(pluck(findings[1]["members"], "room"), (std::vector<Json>{"K", "Attic"}));
  EXPECT_EQ(ok("presentation_rounds_check_list", {{"setId", "other"}}), Json::array());

  // A round moved to another set or deleted leaves the duplicate with one round.
  auto b = build();
  const std::string elsewhere = presentation_set_row(b, "Other", 2);
  // Takes d7 out of the set behind the report's back. The pair (d7, a1) then has one round left
  // here, so it drops out of the list and its key can no longer be settled, though the stored
  // report hasn't changed.
  build().sql("UPDATE presentation_versions SET set_id = ?1 WHERE id = ?2", elsewhere, ids["d7"]);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(keep_apart(duplicate_key()), invalid("no open rounds check: " + duplicate_key()));

  // The report comes back whole, members in key order.
  Json log = ok("presentation_versions_v82_log");
  // nlohmann::json sorts object keys, so parsing and dumping the report again gives the expected
  // text in key order. report() writes migratedAt first; foldedColumnGroups coming first in the
  // reply shows that the sorting took place.
  EXPECT_EQ(log.dump(), nlohmann::json::parse(report().dump()).dump());
  EXPECT_EQ(log.begin().key(), "foldedColumnGroups");
}

// Settling writes the key into a meta row, logs it once and emits one event. A second attempt is
// refused without an event, because the settled key no longer names an open finding.
TEST_F(RoundsCheck, KeepApartSettlesTheKeyOnce) {
  store_report(report().dump());
  take_events();
  clock().set("2025-06-01T00:00:00Z");
  const int64_t before = last_log_id();
  EXPECT_EQ(keep_apart(conflict_key()), nullptr);
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-06-01T00:00:00+00:00", "meta", "versions_v82_rounds_settled",
                                                    "update", "keep_apart", std::nullopt, conflict_key(), "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-06-01T00:00:00+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  // The settled keys are kept as a JSON array of strings in meta, apart from the report itself.
  EXPECT_EQ(meta("versions_v82_rounds_settled"), Json::array({conflict_key()}).dump());
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(keep_apart(conflict_key()), invalid("no open rounds check: " + conflict_key()));
  EXPECT_TRUE(events().empty());

  // Anything but an array of strings, a single bad element included, reopens
  // every finding; the next settle starts over.
  for (const std::string& stored : {"[1, \"" + conflict_key() + "\", null]", std::string("{\"a\":1}")}) {
    SCOPED_TRACE(stored);
    build().sql("UPDATE meta SET value = ?1 WHERE key = 'versions_v82_rounds_settled'", stored);
    EXPECT_EQ(list().size(), 2u);
    keep_apart(duplicate_key());
    // The conflict key planted in the first value is gone too: the new array holds just the key
    // settled now.
    EXPECT_EQ(meta("versions_v82_rounds_settled"), Json::array({duplicate_key()}).dump());
  }
}

// Joins b5 and c2 into a1. Each subject below sets up one way in which the cells of the dropped
// rounds can meet those of the kept round, and the checks further down follow the cells by id.
TEST_F(RoundsCheck, JoinMovesSwapsAndRenumbers) {
  store_report(report().dump());
  auto b = build();
  const std::string k = ids["a1"], d1 = ids["b5"], d2 = ids["c2"];
  // The kept round gets the label the report has for it and its own amount. After the join it's
  // expected to bear the conflict's shared label "v02", to keep 40 rather than take b5's 99, and
  // to count as paid because b5 was.
  b.sql("UPDATE presentation_versions SET label = 'v02 Kitchen', amount = 40, currency = 'EUR' WHERE id = ?1", k);
  b.sql("UPDATE presentation_versions SET paid = 1, amount = 99 WHERE id = ?1", d1);
  auto subj = [&](const char* label) { return presentation_subject_row(b, set_id, label, 1); };
  // The five cases: no cell on the kept round, a better status on the dropped one, a deleted cell
  // on the kept one, equal statuses decided by updated_at, and a worse status on the dropped one.
  const std::string only_d = subj("only on D"), better_d = subj("approved on D"), cleared_k = subj("cleared on K"),
                    later = subj("two sent"), worse_d = subj("superseded on D");
  const std::string moved = presentation_cell_row(b, only_d, d1, "sent", "m");
  const std::string approved = presentation_cell_row(b, better_d, d1, "approved");
  const std::string draft_k = presentation_cell_row(b, better_d, k, "draft");
  const std::string cleared = presentation_cell_row(b, cleared_k, k, "draft");
  soft_delete_row(b, "presentation_cells", cleared);
  const std::string revived = presentation_cell_row(b, cleared_k, d2, "draft", "r");
  const std::string older_sent = presentation_cell_row(b, later, d2, "sent");
  const std::string newer_sent = presentation_cell_row(b, later, k, "sent");
  b.sql("UPDATE presentation_cells SET updated_at = '2025-01-02T00:00:00+00:00' WHERE id = ?1", newer_sent);
  const std::string superseded = presentation_cell_row(b, worse_d, d1, "superseded");
  const std::string draft_wins = presentation_cell_row(b, worse_d, k, "draft");
  const std::string board = b.board();
  const std::string widget = b.board_item(board, ProjectBuilder::BoardItemRow{}.kind("versions"));
  // The steps name a dropped round, a round outside the join and a bare 3. The first must be
  // rewritten to the kept id; the other two must come through untouched, including the element
  // that isn't an object.
  b.sql("UPDATE board_items SET data = ?1 WHERE id = ?2",
        Json{{"snapshotData", {{"steps", Json::array({{{"versionId", d1}}, {{"versionId", ids["d7"]}}, 3})}}}}.dump(),
        widget);
  const int64_t versions_before = std::stoll(select("SELECT COUNT(*) FROM presentation_versions")[0][0]);

  // d7 is a live round of the same set, but it isn't a member of this finding, so it can't be the
  // one to keep.
  EXPECT_EQ(join(conflict_key(), ids["d7"]), invalid("version " + ids["d7"] + " is not in " + conflict_key()));
  take_events();
  clock().set("2025-07-01T00:00:00Z");
  const int64_t before = last_log_id();
  Json kept = ok("presentation_rounds_check_join", {{"setId", set_id}, {"key", conflict_key()}, {"keepId", k}});
  EXPECT_EQ(kept["id"], k);
  EXPECT_EQ(kept["label"], "v02");
  EXPECT_EQ(kept["paid"], true);
  EXPECT_EQ(kept["amount"], 40.0);
  EXPECT_EQ(kept["updatedAt"], "2025-07-01T00:00:00+00:00");
  EXPECT_EQ(take_events(), std::vector<Emitted>{kGridChanged});
  // One log row stands for the whole join. The moved cells, new positions and rewritten widget get
  // no rows of their own.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-07-01T00:00:00+00:00", "presentation_versions", k, "update",
                                                    "rounds_join", std::nullopt, conflict_key(), "manual"}}));

  // Reads back round, deleted flag and status as text; the flag is "1" for a soft-deleted cell.
  const auto where = [&](const std::string& cell) {
    return select("SELECT version_id, deleted_at IS NOT NULL, status FROM presentation_cells WHERE id = '" + cell +
                  "'")[0];
  };
  using Row = std::vector<std::string>;
  // A winning cell ends up live on the kept round under its own id. A loser on the kept round
  // trades places with it: draft_k goes to b5 and cleared to c2, both deleted. A loser already on
  // a dropped round stays there and is deleted.
  EXPECT_EQ(where(moved), (Row{k, "0", "sent"}));
  EXPECT_EQ(where(approved), (Row{k, "0", "approved"}));
  EXPECT_EQ(where(draft_k), (Row{d1, "1", "draft"}));
  EXPECT_EQ(where(revived), (Row{k, "0", "draft"}));
  EXPECT_EQ(where(cleared), (Row{d2, "1", "draft"}));
  EXPECT_EQ(where(newer_sent), (Row{k, "0", "sent"}));
  EXPECT_EQ(where(older_sent), (Row{d2, "1", "sent"}));
  EXPECT_EQ(where(draft_wins), (Row{k, "0", "draft"}));
  EXPECT_EQ(where(superseded), (Row{d1, "1", "superseded"}));
  // One parking round for every swap, deleted from birth and empty.
  EXPECT_EQ(select("SELECT label, position, set_id, deleted_at FROM presentation_versions WHERE label = 'join swap'"),
            (std::vector<Row>{{"join swap", "0", "NULL", "2025-07-01T00:00:00+00:00"}}));
  // Two pairs traded places, yet the table has grown by just one row.
  EXPECT_EQ(std::stoll(select("SELECT COUNT(*) FROM presentation_versions")[0][0]), versions_before + 1);
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_cells WHERE version_id IN "
                   "(SELECT id FROM presentation_versions WHERE label = 'join swap')")[0][0],
            "0");
  // The set is numbered 1..n in its former order; widgets name the kept round.
  EXPECT_EQ(select("SELECT id, position FROM presentation_versions WHERE set_id = '" + set_id +
                   "' AND deleted_at IS NULL ORDER BY position"),
            (std::vector<Row>{{k, "1"}, {ids["d7"], "2"}}));
  EXPECT_EQ(
      Json::parse(select("SELECT data FROM board_items WHERE id = '" + widget + "'")[0][0])["snapshotData"]["steps"],
      Json::array({{{"versionId", k}}, {{"versionId", ids["d7"]}}, 3}));
  // Joining settles the finding as keeping apart does, with the same key in the same meta row.
  EXPECT_EQ(meta("versions_v82_rounds_settled"), Json::array({conflict_key()}).dump());
  // The duplicate (d7, a1) is still open; joining it keeps its round's own label.
  Json dup = ok("presentation_rounds_check_join", {{"setId", set_id}, {"key", duplicate_key()}, {"keepId", ids["d7"]}});
  EXPECT_EQ(dup["label"], "d7");
  EXPECT_EQ(dup["position"], 1);
}

// The only cell sits on d7, outside the conflict, so no cells have to trade places. The kept round
// was relabelled to something other than the report's "v02 Kitchen", and that label survives the
// join.
TEST_F(RoundsCheck, AJoinWithoutSwapsMakesNoParkingRound) {
  store_report(report().dump());
  auto b = build();
  const std::string s = presentation_subject_row(b, set_id, "View", 1);
  presentation_cell_row(b, s, ids["d7"]);
  b.sql("UPDATE presentation_versions SET label = 'Final' WHERE id = ?1", ids["a1"]);
  Json kept = ok("presentation_rounds_check_join", {{"setId", set_id}, {"key", conflict_key()}, {"keepId", ids["a1"]}});
  EXPECT_EQ(kept["label"], "Final");
  EXPECT_EQ(kept["paid"], false);
  EXPECT_EQ(select("SELECT COUNT(*) FROM presentation_versions WHERE label = 'join swap'")[0][0], "0");
}

}  // namespace
}  // namespace mosk::testing
