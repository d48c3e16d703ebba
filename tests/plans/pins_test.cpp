// Plan pins: placing, moving, counting and removing them, the lists, and the
// quantity take-off other areas read.
#include <gtest/gtest.h>

#include <limits>

#include "plans/pins/takeoff.h"
#include "plans/plans_fixture.h"
#include "support/answers.h"

namespace mosk::testing {
namespace plans_pins_test {

// Runs the plan pin commands on a seeded project with two products and one drawing, from creating
// a pin to summing the counts per product. Pins come about in two ways: pin() goes through the
// create command and so leaves a log row and an event, while plan_pin() builds the row directly,
// emits no event, and lets a test choose the verify flag, the creation time or the deletion time.
// Tests that compare log rows read the last log id just before the calls under test. Quantities
// are read for a named version through the commands, and for the active version through a C++
// function that depends on the meta table.
class PlanPins : public PlansTest {
 protected:
  void SetUp() override {
    PlansTest::SetUp();
    auto b = build();
    chair_ = b.product("Chair");
    lamp_ = b.product("Lamp");
    sheet_ = drawing();
    take_events();
  }
  std::string chair_, lamp_, sheet_;
};

TEST_F(PlanPins, CreateWithTheRequiredArgumentsOnly) {
  Json p = pin(sheet_, chair_);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "versionId", "drawingId", "pageIndex", "productId",
                                               "geometryType", "geometry", "count", "needsVerify", "label",
                                               "createdAt", "updatedAt"}));
  EXPECT_EQ(p["versionId"], version_);
  EXPECT_EQ(p["drawingId"], sheet_);
  EXPECT_EQ(p["pageIndex"], 0);
  EXPECT_EQ(p["productId"], chair_);
  EXPECT_EQ(p["geometryType"], "point");
  EXPECT_EQ(p["geometry"], R"({"x":0.25,"y":0.75})");
  EXPECT_EQ(p["count"], 1);
  EXPECT_EQ(p["needsVerify"], false);
  EXPECT_EQ(p["label"], nullptr);
  EXPECT_EQ(p["createdAt"], kStart);
  EXPECT_EQ(p["updatedAt"], kStart);
  // Reads the table as well, since updated_by is not part of the returned record and the flag is
  // stored as 0 where the answer says false.
  EXPECT_EQ(q("SELECT geometry_type, count, needs_verify, label, updated_by FROM plan_pins"),
            (std::vector<std::vector<std::string>>{{"point", "1", "0", "NULL", "solo"}}));
  const std::string id = p["id"];
  EXPECT_EQ(log_rows().back(), (LogRow{kStart, "plan_pins", id, "insert", {}, {}, {}, "manual"}));
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated}));

  // An empty label stays an empty text, distinct from the null of a pin without one, and the
  // blanks around the geometry are kept.
  Json full = pin(sheet_, lamp_, {{"geometryType", "area"}, {"count", 4}, {"label", ""}, {"pageIndex", 7},
                                  {"geometry", " [[0,0],[1,0],[1,1]] "}});
  EXPECT_EQ(full["geometryType"], "area");
  EXPECT_EQ(full["count"], 4);
  EXPECT_EQ(full["label"], "");
  EXPECT_EQ(full["pageIndex"], 7);  // pages are not checked against the file
  EXPECT_EQ(full["geometry"], " [[0,0],[1,0],[1,1]] ");
  // Explicit nulls lead to the same defaults as leaving the arguments out: type point and count 1.
  Json nulls = pin(sheet_, lamp_, {{"geometryType", nullptr}, {"count", nullptr}, {"label", nullptr},
                                   {"geometry", "abc"}});
  EXPECT_EQ(nulls["geometryType"], "point");
  EXPECT_EQ(nulls["count"], 1);
  EXPECT_EQ(nulls["geometry"], "abc");  // never parsed
  EXPECT_EQ(pin(sheet_, lamp_, {{"geometryType", "linear"}})["geometryType"], "linear");
}

TEST_F(PlanPins, CreateChecksInOrderAndWritesNothingOnFailure) {
  const int64_t logged = last_log_id();
  struct Case {
    Json extra;
    std::string message;
  };
  // Cases with several bad values fix the order of the checks: geometry type, page, count,
  // geometry. Page -1 with count 0 and a blank geometry, for example, answers with the page
  // message. The ideographic space U+3000 counts as blank too, so the emptiness check is not
  // limited to ASCII white space.
  const Case cases[] = {
      {{{"geometryType", "Point"}, {"pageIndex", -1}}, "unknown geometry_type: Point"},
      {{{"geometryType", "polygon"}}, "unknown geometry_type: polygon"},
      {{{"pageIndex", -1}, {"count", 0}, {"geometry", " "}}, "page_index must be >= 0"},
      {{{"count", 0}, {"geometry", " "}}, "count must be >= 1"},
      {{{"count", -3}}, "count must be >= 1"},
      {{{"geometry", "   "}}, "geometry cannot be empty"},
      {{{"geometry", ""}}, "geometry cannot be empty"},
      {{{"geometry", "\u3000\n"}}, "geometry cannot be empty"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that the overrides of one do not carry over into the next.
    Json args = {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", 0}, {"productId", chair_},
                 {"geometry", "{}"}};
    for (auto& [k, v] : c.extra.items()) args[k] = v;
    EXPECT_EQ(err("plans_pin_create", args), invalid(c.message)) << c.extra.dump();
  }
  // Replaces one id at a time. The values are all acceptable here, so the call gets as far as the
  // insert and fails on the foreign key, with the same error for each of the three.
  for (auto [key, value] : {std::pair{"productId", "no-such-product"}, std::pair{"drawingId", "no-such-drawing"},
                            std::pair{"versionId", "no-such-version"}}) {
    Json args = {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", 0}, {"productId", chair_},
                 {"geometry", "{}"}};
    args[key] = value;
    EXPECT_EQ(err("plans_pin_create", args), kFk) << key;
  }
  EXPECT_EQ(one("SELECT count(*) FROM plan_pins"), "0");
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
  build().sql("UPDATE products SET deleted_at = ?1 WHERE id = ?2", kStart, chair_);
  EXPECT_EQ(pin(sheet_, chair_)["productId"], chair_);  // a deleted product is still a row
}

TEST_F(PlanPins, MoveReplacesTheGeometryClearsVerifyAndLogsBothTexts) {
  auto b = build();
  // Built directly because a pin from the create command starts with needsVerify false, and then
  // the clearing could not be seen.
  const std::string id = plan_pin(b, {version_, sheet_, chair_, 0, 2, /*needs_verify=*/true});
  clock().set("2025-05-05T05:05:05Z");
  const std::string now = "2025-05-05T05:05:05+00:00";
  const int64_t before = last_log_id();
  Json moved = ok("plans_pin_move", {{"id", id}, {"geometry", R"( {"x":0.1,"y":0.2} )"}});
  EXPECT_EQ(moved["geometry"], R"( {"x":0.1,"y":0.2} )");
  EXPECT_EQ(moved["needsVerify"], false);
  EXPECT_EQ(moved["updatedAt"], now);
  EXPECT_EQ(moved["count"], 2);
  // The log keeps both texts exactly as stored, blanks included. Clearing the verify flag changes
  // a second column but adds no row of its own.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "plan_pins", id, "update", "geometry",
                                                    R"({"x":0.5,"y":0.5})", R"( {"x":0.1,"y":0.2} )", "manual"}}));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated}));
}

TEST_F(PlanPins, SetCountLogsDecimalTextsAndLeavesVerifyAlone) {
  auto b = build();
  // The flag starts as true, so that leaving it alone can be told from clearing it, which is what
  // a move does.
  const std::string id = plan_pin(b, {version_, sheet_, chair_, 0, 3, /*needs_verify=*/true});
  const int64_t before = last_log_id();
  Json changed = ok("plans_pin_set_count", {{"id", id}, {"count", 5}});
  EXPECT_EQ(changed["count"], 5);
  EXPECT_EQ(changed["needsVerify"], true);
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kStart, "plan_pins", id, "update", "count", "3", "5", "manual"}}));
  EXPECT_EQ(err("plans_pin_set_count", {{"id", id}, {"count", 0}}), invalid("count must be >= 1"));
  // The refused 0 must leave the 5 of the earlier call in place.
  EXPECT_EQ(one("SELECT count FROM plan_pins WHERE id = '" + id + "'"), "5");
}

// Two pins of 2^63 - 1 once made every take-off read fail with "integer
// overflow" until the count was lowered.
TEST_F(PlanPins, CountsAreBoundedSoTheirSumsStayReadable) {
  const int64_t huge = std::numeric_limits<int64_t>::max();
  Json args = {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", 0}, {"productId", chair_},
               {"geometry", "{}"}, {"count", huge}};
  EXPECT_EQ(err("plans_pin_create", args), invalid("count must be <= 1000000000"));
  // One above the limit is refused and the limit itself is accepted, so the bound is inclusive.
  args["count"] = 1'000'000'001;
  EXPECT_EQ(err("plans_pin_create", args), invalid("count must be <= 1000000000"));
  args["count"] = 1'000'000'000;
  const std::string first = ok("plans_pin_create", args)["id"];
  const std::string second = ok("plans_pin_create", args)["id"];
  // Changing the count obeys the same limit as creating; otherwise a small pin could be raised
  // past it afterwards.
  EXPECT_EQ(err("plans_pin_set_count", {{"id", second}, {"count", huge}}), invalid("count must be <= 1000000000"));
  // Two pins at the limit add up to 2000000000. At that size it would take more than nine thousand
  // million pins to overflow a 64-bit sum.
  EXPECT_EQ(ok("plans_pinned_quantities", {{"versionId", version_}}), (Json{{chair_, 2'000'000'000}}));
  // Called for its success alone, with the two large pins in place; the answer is not compared.
  ok("matrix_rows");
}

TEST_F(PlanPins, MoveAndSetCountOfUnknownOrDeletedPins) {
  // The lookup comes before the value checks.
  EXPECT_EQ(err("plans_pin_set_count", {{"id", "nope"}, {"count", 0}}), invalid("plan pin not found: nope"));
  EXPECT_EQ(err("plans_pin_move", {{"id", "nope"}, {"geometry", " "}}), invalid("plan pin not found: nope"));
  auto b = build();
  // The values are version, drawing, product, page 0 and count 3, in that order. The deletion time
  // is then set by name.
  PinRow row{version_, sheet_, chair_, 0, 3};
  row.deleted_at = "2024-12-01T00:00:00+00:00";
  const std::string gone = plan_pin(b, row);
  const int64_t logged = last_log_id();
  // A deleted pin answers with the no-rows error and not with the "not found" message of an
  // unknown id. The values are acceptable here, so the deletion is what stops the change.
  EXPECT_EQ(err("plans_pin_set_count", {{"id", gone}, {"count", 9}}), kNoRows);
  EXPECT_EQ(err("plans_pin_move", {{"id", gone}, {"geometry", "{}"}}), kNoRows);
  // The stamp from the builder shows that the refused calls did not touch the row, not even its
  // updated_at.
  EXPECT_EQ(q("SELECT count, geometry, deleted_at, updated_at FROM plan_pins WHERE id = '" + gone + "'"),
            (std::vector<std::vector<std::string>>{
                {"3", R"({"x":0.5,"y":0.5})", "2024-12-01T00:00:00+00:00", std::string(ProjectBuilder::kBuiltAt)}}));
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
}

TEST_F(PlanPins, DeleteIsAlwaysLoggedAndAnnounced) {
  const std::string id = pin(sheet_, chair_)["id"];
  take_events();
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("plans_pin_delete", {{"id", id}}), nullptr);
  clock().set("2025-07-07T00:00:00Z");
  EXPECT_EQ(ok("plans_pin_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(ok("plans_pin_delete", {{"id", "never-existed"}}), nullptr);
  const std::string later = "2025-07-07T00:00:00+00:00";
  // The first row has the start time and the other two the later one, so each call is logged at
  // its own time, including the repeat and the id that never existed.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kStart, "plan_pins", id, "delete", {}, {}, {}, "manual"},
                                                   {later, "plan_pins", id, "delete", {}, {}, {}, "manual"},
                                                   {later, "plan_pins", "never-existed", "delete", {}, {}, {},
                                                    "manual"}}));
  // A repeated delete moves both stamps forward; the time of the first one survives in the log.
  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM plan_pins"),
            (std::vector<std::vector<std::string>>{{later, later}}));
  EXPECT_EQ(events().size(), 3u);
  EXPECT_EQ(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", sheet_}}), Json::array());
}

TEST_F(PlanPins, ListsKeepToTheirVersionDrawingPageAndLivePins) {
  auto b = build();
  const std::string v2 = plan_version(b, "V2");
  const std::string other_sheet = plan_drawing(b, "Other");
  // Adds a live pin with a chosen creation time, in the seeded version unless another is named.
  // The calls below run out of creation order, so a list that returned its rows as they were
  // inserted would fail.
  auto at = [&](const std::string& drawing_id, const std::string& product, int64_t page, const char* created,
                const std::string& version = "") {
    PinRow row{version.empty() ? version_ : version, drawing_id, product, page};
    row.created_at = created;
    return plan_pin(b, row);
  };
  const std::string p1_late = at(sheet_, chair_, 1, "2024-01-03T00:00:00+00:00");
  const std::string p0 = at(sheet_, lamp_, 0, "2024-01-05T00:00:00+00:00");
  const std::string p1_early = at(sheet_, chair_, 1, "2024-01-02T00:00:00+00:00");
  const std::string elsewhere = at(other_sheet, chair_, 0, "2024-01-01T00:00:00+00:00");
  // Same drawing and product as the pins above but in another version, so it must stay out of the
  // lists of the seeded one.
  at(sheet_, chair_, 0, "2024-01-01T00:00:00+00:00", v2);
  // On page 1 of the listed drawing, so the deletion alone keeps this pin out of the results.
  PinRow gone{version_, sheet_, chair_, 1};
  gone.deleted_at = kStart;
  plan_pin(b, gone);

  // The page outranks the creation time: p0 is the newest of the three but lies on page 0, so it
  // leads. A null page lifts the page filter, just as an absent one does in the next call.
  EXPECT_EQ(ids(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", nullptr}})),
            (std::vector<std::string>{p0, p1_early, p1_late}));
  EXPECT_EQ(ids(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", sheet_}})),
            (std::vector<std::string>{p0, p1_early, p1_late}));
  EXPECT_EQ(ids(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", 1}})),
            (std::vector<std::string>{p1_early, p1_late}));
  EXPECT_EQ(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", sheet_}, {"pageIndex", 3}}), Json::array());

  // Which of the two drawing ids sorts first is not known beforehand, so the expectation follows
  // their comparison. The pin on the other drawing is the oldest and on page 0, yet it comes last
  // when its drawing id is the greater one.
  std::vector<std::string> expected_for_chair;
  // By drawing id, then page, then creation, across the version's drawings.
  if (sheet_ < other_sheet) expected_for_chair = {p1_early, p1_late, elsewhere};
  else expected_for_chair = {elsewhere, p1_early, p1_late};
  EXPECT_EQ(ids(ok("plans_pins_for_product", {{"versionId", version_}, {"productId", chair_}})), expected_for_chair);
  // The lamp has a pin in the seeded version and none in v2, so an answer that ignored the version
  // would not be empty.
  EXPECT_EQ(ok("plans_pins_for_product", {{"versionId", v2}, {"productId", lamp_}}), Json::array());
}

TEST_F(PlanPins, TakeOffSumsTheLiveCountsOfAVersion) {
  auto b = build();
  // The chair's pins on pages 0 and 3 add up to 2 + 3 = 5. Counting the deleted pin would give 9,
  // and mixing in the other version would turn the lamp's 1 into 11.
  plan_pin(b, {version_, sheet_, chair_, 0, 2});
  plan_pin(b, {version_, sheet_, chair_, 3, 3});
  PinRow gone{version_, sheet_, chair_, 0, 4};
  gone.deleted_at = kStart;
  plan_pin(b, gone);
  plan_pin(b, {version_, sheet_, lamp_, 0, 1});
  const std::string v2 = plan_version(b, "V2");
  plan_pin(b, {v2, sheet_, lamp_, 0, 10});

  EXPECT_EQ(ok("plans_pinned_quantities", {{"versionId", version_}}), (Json{{chair_, 5}, {lamp_, 1}}));
  Json placed = ok("plans_placed_product_ids", {{"versionId", version_}});
  std::vector<std::string> placed_ids(placed.begin(), placed.end());
  std::sort(placed_ids.begin(), placed_ids.end());
  EXPECT_EQ(placed_ids, (std::vector<std::string>{chair_, lamp_}));
  // A version without pins gives an empty object and an empty array, not null or an error.
  const std::string empty = plan_version(b, "V3");
  EXPECT_EQ(ok("plans_pinned_quantities", {{"versionId", empty}}), Json::object());
  EXPECT_EQ(ok("plans_placed_product_ids", {{"versionId", empty}}), Json::array());

  // Calls the C++ function on the open project's connection. It takes no version, so its answer
  // follows the meta row that is changed below.
  auto for_active = [&] {
    return state::with_conn(states().app,
                            [](db::Connection& c) { return plans::pins::pinned_quantities_for_active_version(c); });
  };
  EXPECT_EQ(for_active(), (plans::pins::PinnedQuantities{{chair_, 5}, {lamp_, 1}}));
  // The switch is made in the table alone, and the next call already answers for v2, so the active
  // version is read at the time of the call.
  b.sql("UPDATE meta SET value = ?1 WHERE key = 'active_version_id'", v2);
  EXPECT_EQ(for_active(), (plans::pins::PinnedQuantities{{lamp_, 10}}));
  // Without an active version the result is an empty map and not a failure.
  b.sql("DELETE FROM meta WHERE key = 'active_version_id'");
  EXPECT_EQ(for_active(), plans::pins::PinnedQuantities{});
}

TEST_F(PlanPins, ReadsAndWritesNeedAnOpenProject) {
  ok("file_close");
  // The blank geometry, the unknown type and the count of 0 would each be refused by a value
  // check. Getting NoProjectOpen shows that the project check runs before those.
  Json args = {{"versionId", "v"}, {"drawingId", "d"}, {"pageIndex", 0}, {"productId", "p"},
               {"geometry", " "},  {"geometryType", "bad"}, {"id", "x"}, {"count", 0}};
  for (const char* command : {"plans_pin_create", "plans_pin_move", "plans_pin_set_count", "plans_pin_delete",
                              "plans_pins_list", "plans_pins_for_product", "plans_placed_product_ids",
                              "plans_pinned_quantities"})
    EXPECT_EQ(err(command, args)["tag"], "NoProjectOpen") << command;
}

}  // namespace
}  // namespace mosk::testing
