// Plan markup: text and paths on a plan page, their stacking and removal.
#include <gtest/gtest.h>

#include <limits>

#include "plans/plans_fixture.h"

namespace mosk::testing {
namespace {

// Drives the plan markup commands and compares what they leave behind: the returned record, the
// row in the change log and the emitted event. Setup creates one drawing and then drains the
// events, so a test that reads the events sees what its own calls emitted. Refused calls are
// checked the other way round: the last log id is read before them and must not have moved. A new
// element's z-index depends on the live elements already on its page, so the stacking tests build
// their page call by call.
class PlanMarkup : public PlansTest {
 protected:
  void SetUp() override {
    PlansTest::SetUp();
    sheet_ = drawing();
    take_events();
  }
  // The fixed values differ from those markup() creates with (x 1.5, y 2, width 30, height 10,
  // rotation 0), so finding them in the answer proves that the update took effect.
  Json update(const std::string& id, int64_t z, const std::string& data = "{}") {
    return ok("plan_markup_element_update", {{"id", id}, {"x", 5}, {"y", 6}, {"width", 7.5}, {"height", 8},
                                             {"zIndex", z}, {"rotation", 90}, {"data", data}});
  }
  std::vector<int64_t> z_indexes(const Json& elements) {
    std::vector<int64_t> out;
    for (const Json& e : elements) out.push_back(e["zIndex"]);
    return out;
  }
  // An empty version stands for the seeded one. A non-static member cannot be a default argument,
  // so the choice is made in the body.
  Json list(int64_t page = 0, const std::string& version = "") {
    return ok("plan_markup_elements_list",
              {{"versionId", version.empty() ? version_ : version}, {"drawingId", sheet_}, {"pageIndex", page}});
  }
  std::string sheet_;
};

TEST_F(PlanMarkup, CreateStacksOnTopOfTheLiveElementsOfThePage) {
  Json first = markup(sheet_);
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "versionId", "drawingId", "pageIndex", "kind", "x", "y",
                                                   "width", "height", "zIndex", "rotation", "data", "createdAt",
                                                   "updatedAt"}));
  EXPECT_EQ(first["zIndex"], 0);
  // Compared as text because JSON numbers 0 and 0.0 are equal; the dump shows that the rotation is
  // sent as a floating-point number.
  EXPECT_EQ(first["rotation"].dump(), "0.0");
  EXPECT_EQ(first["x"], 1.5);
  EXPECT_EQ(first["data"], R"({"text":"Note"})");
  EXPECT_EQ(first["createdAt"], kStart);
  EXPECT_EQ(first["updatedAt"], kStart);
  EXPECT_EQ(log_rows().back(), (LogRow{kStart, "plan_markup_elements", first["id"], "insert", {}, {}, {}, "manual"}));
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated}));
  Json second = markup(sheet_, 0, "path");
  EXPECT_EQ(second["zIndex"], 1);
  EXPECT_EQ(markup(sheet_, 1)["zIndex"], 0);  // another page has its own stack
  // With z 1 deleted, the highest live element is at 0 and the next create gets 1 again. Counting
  // the deleted row would give 2.
  ok("plan_markup_element_delete", {{"id", second["id"]}});
  EXPECT_EQ(markup(sheet_)["zIndex"], 1);
}

TEST_F(PlanMarkup, CreateRefusals) {
  const int64_t logged = last_log_id();
  const std::string kinds = "kind must be one of: text, path";
  struct Case {
    std::string kind, drawing_id;
    int64_t page;
    Json failure;
  };
  // The last case passes the checks of kind and page, so its failure comes from the foreign key at
  // the insert.
  const Case cases[] = {
      {"Text", sheet_, -1, invalid(kinds)},  // the kind is checked first
      {"line", sheet_, 0, invalid(kinds)},
      {"text", sheet_, -1, invalid("page_index must be >= 0")},
      {"text", "no-such-drawing", 0, kFk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(err("plan_markup_element_create", {{"versionId", version_}, {"drawingId", c.drawing_id},
                                                 {"pageIndex", c.page}, {"kind", c.kind}, {"x", 0}, {"y", 0},
                                                 {"width", 0}, {"height", 0}, {"data", ""}}),
              c.failure)
        << c.kind;
  // Checked once after the loop: a refused create that left a row, a log entry or an event behind
  // shows up here, whichever case caused it.
  EXPECT_EQ(one("SELECT count(*) FROM plan_markup_elements"), "0");
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
  ok("plans_drawing_delete", {{"id", sheet_}});
  EXPECT_EQ(markup(sheet_)["drawingId"], sheet_);  // a deleted drawing is still a row
}

TEST_F(PlanMarkup, UpdateReplacesTheWholeShapeOfALiveElement) {
  Json a = markup(sheet_);
  // Gives b a later creation time than a, which decides their order once both are at z 0.
  clock().advance_ms(10);
  Json b = markup(sheet_);
  clock().set("2025-08-08T08:08:08.25Z");
  const int64_t before = last_log_id();
  // Takes b from z 1 down to the 0 that a holds. The data is not JSON and comes back unchanged, so
  // it is stored as given.
  Json updated = update(b["id"], 0, "not json at all");
  EXPECT_EQ(updated["x"], 5.0);
  EXPECT_EQ(updated["width"], 7.5);
  EXPECT_EQ(updated["rotation"], 90.0);
  EXPECT_EQ(updated["zIndex"], 0);
  EXPECT_EQ(updated["data"], "not json at all");
  EXPECT_EQ(updated["kind"], "text");
  // The first 19 characters of kStart are the date and time without the offset. The 10 ms step
  // then appears as a three-digit fraction.
  EXPECT_EQ(updated["createdAt"], std::string(kStart).substr(0, 19) + ".010+00:00");
  EXPECT_EQ(updated["updatedAt"], "2025-08-08T08:08:08.250+00:00");
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-08-08T08:08:08.250+00:00", "plan_markup_elements",
                                                    b["id"], "update", {}, {}, {}, "manual"}}));
  // Two elements now share z 0: the older comes first.
  EXPECT_EQ(ids(list()), (std::vector<std::string>{a["id"], b["id"]}));
  EXPECT_EQ(z_indexes(list()), (std::vector<int64_t>{0, 0}));

  ok("plan_markup_element_delete", {{"id", a["id"]}});
  // The delete emits an event too, so the events are drained and the log id is read after it. What
  // is compared below then belongs to the refused update alone.
  take_events();
  const int64_t logged = last_log_id();
  EXPECT_EQ(err("plan_markup_element_update", {{"id", a["id"]}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0},
                                               {"zIndex", 0}, {"rotation", 0}, {"data", ""}}),
            invalid("plan markup element not found: " + a["id"].get<std::string>()));
  EXPECT_EQ(last_log_id(), logged);
  EXPECT_TRUE(events().empty());
}

// A z-index of 2^63 - 1 once made every later create on the page fail with
// "integer overflow".
TEST_F(PlanMarkup, ZIndexesStayWhereCreatesKeepWorking) {
  Json a = markup(sheet_);
  const std::string id = a["id"];
  // The bounds are inclusive: 2^53 is accepted further down, while one past it on either side is
  // refused. The shift starts from int64_t because a plain int is too narrow for it.
  const int64_t top = int64_t{1} << 53;
  for (int64_t z : {std::numeric_limits<int64_t>::max(), top + 1, -top - 1, std::numeric_limits<int64_t>::min()})
    EXPECT_EQ(err("plan_markup_element_update", {{"id", id}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0},
                                                 {"zIndex", z}, {"rotation", 0}, {"data", ""}}),
              invalid("zIndex must be between -9007199254740992 and 9007199254740992"))
        << z;
  EXPECT_EQ(update(id, top)["zIndex"], top);
  // At the bound, ties are broken by creation time: the new one is on top.
  EXPECT_EQ(markup(sheet_)["zIndex"], top);
  // A file from before the bound: the next element still gets made.
  build().sql("UPDATE plan_markup_elements SET z_index = ?1 WHERE id = ?2", std::numeric_limits<int64_t>::max(), id);
  // The stored maximum cannot be raised by one in 64 bits. The new element gets the bound instead,
  // which is lower than the z-index already stored.
  EXPECT_EQ(markup(sheet_)["zIndex"], top);
}

TEST_F(PlanMarkup, ListKeepsToItsVersionDrawingAndPage) {
  auto b = build();
  const std::string v2 = plan_version(b, "V2");
  Json on_page0 = markup(sheet_, 0);
  Json on_page1 = markup(sheet_, 1);
  EXPECT_EQ(ids(list(0)), (std::vector<std::string>{on_page0["id"]}));
  EXPECT_EQ(ids(list(1)), (std::vector<std::string>{on_page1["id"]}));
  EXPECT_EQ(list(0, v2), Json::array());
  // Unlike create, the list does not refuse a negative page; it matches no element.
  EXPECT_EQ(list(-1), Json::array());
}

TEST_F(PlanMarkup, DeleteOfAnyIdIsLoggedAndAnnounced) {
  const std::string id = markup(sheet_)["id"];
  take_events();
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("plan_markup_element_delete", {{"id", id}}), nullptr);
  clock().advance_ms(1000);
  EXPECT_EQ(ok("plan_markup_element_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(ok("plan_markup_element_delete", {{"id", "unknown"}}), nullptr);
  const std::string later = "2025-01-01T00:00:01+00:00";
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{{kStart, "plan_markup_elements", id, "delete", {}, {}, {}, "manual"},
                                 {later, "plan_markup_elements", id, "delete", {}, {}, {}, "manual"},
                                 {later, "plan_markup_elements", "unknown", "delete", {}, {}, {}, "manual"}}));
  // The second delete of the same id writes both stamps again, so the first delete time is gone
  // from the row and remains in the log. The unknown id adds a log row but no table row.
  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM plan_markup_elements"),
            (std::vector<std::vector<std::string>>{{later, later}}));
  EXPECT_EQ(meta("updated_at"), later);
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated, kUpdated, kUpdated}));
  EXPECT_EQ(list(), Json::array());
}

TEST_F(PlanMarkup, NoProjectOpenComesBeforeAnyCheck) {
  ok("file_close");
  // One object carries the arguments of all four commands. Page -1 and kind "line" would be
  // refused by create, so a value check that ran before the project check would give a different
  // error.
  Json args = {{"versionId", "v"}, {"drawingId", "d"}, {"pageIndex", -1}, {"kind", "line"}, {"x", 0},
               {"y", 0},           {"width", 0},       {"height", 0},      {"data", ""},     {"id", "x"},
               {"zIndex", 0},      {"rotation", 0}};
  for (const char* command : {"plan_markup_elements_list", "plan_markup_element_create",
                              "plan_markup_element_update", "plan_markup_element_delete"})
    EXPECT_EQ(err(command, args)["tag"], "NoProjectOpen") << command;
}

}  // namespace
}  // namespace mosk::testing
