// Deleting a drawing with everything that hangs on it.
#include <gtest/gtest.h>

#include "dispatch/write.h"
#include "plans/cascade.h"
#include "plans/plans_fixture.h"

namespace mosk::testing {
namespace {

// Adds nothing to PlansTest, whose helpers create rows through commands and read back the tables,
// the change log and the events. The type of its own only names the suite.
class DrawingDelete : public PlansTest {};

// Builds two drawings with the same kinds of dependents, deletes one, and checks the log, the
// stamps and the event, then that the other drawing is untouched.
TEST_F(DrawingDelete, CascadesOverFilesPagesPinsAndMarkupThenLogsTheDrawing) {
  auto b = build();
  const std::string chair = b.product("Chair");
  const std::string v2 = plan_version(b, "V2");
  const std::string d = drawing("Doomed");
  const std::string kept = drawing("Kept");
  const std::string vd1 = attach(version_, d)["id"];
  // The doomed drawing hangs in two versions, so the cascade has to follow the drawing and not
  // just one version.
  const std::string vd2 = attach(v2, d)["id"];
  const std::string kept_vd = attach(version_, kept)["id"];
  // Page 0 for all three files, then page 1 for the first, so the doomed drawing has three pages
  // over two files and the kept one has a single page.
  for (const std::string& vd : {vd1, vd2, kept_vd}) set_page(vd, 0);
  set_page(vd1, 1);
  const std::string pin1 = pin(d, chair)["id"];
  const std::string pin2 = pin(d, chair, {{"versionId", v2}})["id"];
  const std::string kept_pin = pin(kept, chair)["id"];
  const std::string note = markup(d)["id"];
  const std::string kept_note = markup(kept)["id"];
  // Drops the events of the preparation, so that only those of the deletion are compared below.
  take_events();

  // Moving the clock tells the stamps of the deletion from those of the rows' creation. The stored
  // form ends in +00:00 instead of Z.
  clock().set("2025-09-09T09:09:09Z");
  const std::string now = "2025-09-09T09:09:09+00:00";
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("plans_drawing_delete", {{"id", d}}), nullptr);
  // Writes ids as the log does, as a JSON array without spaces: a and b become ["a","b"].
  auto ids_json = [](std::vector<std::string> ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? ",\"" : "\"") + ids[i] + "\"";
    return out + "]";
  };
  const std::vector<LogRow> log = log_rows(before);
  // One row for each table that lost rows, with the drawing itself last. The removed pages get no
  // row.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].table, "version_drawings");
  // A "*" stands for many rows at once; their ids are in new_value.
  EXPECT_EQ(log[0].row_id, "*");
  EXPECT_EQ(log[0].op, "delete");
  EXPECT_EQ(log[0].field, std::nullopt);
  EXPECT_EQ(log[0].old_value, std::nullopt);
  // The ids in the order the query gives them: compare as sets.
  EXPECT_TRUE(log[0].new_value == ids_json({vd1, vd2}) || log[0].new_value == ids_json({vd2, vd1}))
      << *log[0].new_value;
  EXPECT_EQ(log[1].table, "plan_pins");
  EXPECT_TRUE(log[1].new_value == ids_json({pin1, pin2}) || log[1].new_value == ids_json({pin2, pin1}))
      << *log[1].new_value;
  // With a single id there is no order to allow for, so the whole row can be compared.
  EXPECT_EQ(log[2], (LogRow{now, "plan_markup_elements", "*", "delete", {}, {}, ids_json({note}), "manual"}));
  EXPECT_EQ(log[3], (LogRow{now, "drawings", d, "delete", {}, {}, {}, "manual"}));
  for (const LogRow& r : log) EXPECT_EQ(r.ts, now);
  EXPECT_EQ(meta("updated_at"), now);
  // One event for the whole cascade, not one for each table.
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated}));

  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM drawings WHERE id = '" + d + "'"),
            (std::vector<std::vector<std::string>>{{now, now}}));
  // Two version drawings, two pins and one markup element must carry the same time as both
  // deleted_at and updated_at.
  for (const char* table : {"version_drawings", "plan_pins", "plan_markup_elements"})
    EXPECT_EQ(one(std::string("SELECT count(*) FROM ") + table + " WHERE drawing_id = '" + d +
                  "' AND deleted_at = '" + now + "' AND updated_at = '" + now + "'"),
              std::string(table) == "plan_markup_elements" ? "1" : "2")
        << table;
  // Pages are really removed, whereas the other rows stay in their tables with a deletion stamp.
  EXPECT_EQ(one("SELECT count(*) FROM drawing_pages WHERE version_drawing_id IN ('" + vd1 + "', '" + vd2 + "')"), "0");
  // The other drawing keeps everything.
  EXPECT_EQ(ids(ok("plans_drawings_list")), (std::vector<std::string>{kept}));
  EXPECT_EQ(ok("plans_drawing_pages_list", {{"versionDrawingId", kept_vd}}).size(), 1u);
  EXPECT_EQ(ids(ok("plans_pins_list", {{"versionId", version_}, {"drawingId", kept}})),
            (std::vector<std::string>{kept_pin}));
  EXPECT_EQ(ids(ok("plan_markup_elements_list", {{"versionId", version_}, {"drawingId", kept}, {"pageIndex", 0}})),
            (std::vector<std::string>{kept_note}));
  // A drawing that is no longer in the version gives null and not an error.
  EXPECT_EQ(ok("plans_version_drawing_get", {{"versionId", version_}, {"drawingId", d}}), nullptr);
  // The only pin in V2 belonged to the deleted drawing, so no quantities are left there.
  EXPECT_EQ(ok("plans_pinned_quantities", {{"versionId", v2}}), Json::object());
}

TEST_F(DrawingDelete, WithNothingHangingOnItOnlyTheDrawingIsLogged) {
  const std::string d = drawing();
  const int64_t before = last_log_id();
  ok("plans_drawing_delete", {{"id", d}});
  // A table with no rows to delete gets no "*" row with an empty list. The time is kStart because
  // this test does not move the clock.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kStart, "drawings", d, "delete", {}, {}, {}, "manual"}}));
}

TEST_F(DrawingDelete, AgainOrOfAnUnknownIdSucceedsWithTheDrawingsRowOnly) {
  const std::string d = drawing();
  attach(version_, d);
  ok("plans_drawing_delete", {{"id", d}});
  take_events();
  clock().set("2025-10-10T00:00:00Z");
  const std::string later = "2025-10-10T00:00:00+00:00";
  const int64_t before = last_log_id();
  // The command does not check that the drawing is live or exists: both calls succeed, and each
  // logs a drawings row and sends an event.
  ok("plans_drawing_delete", {{"id", d}});
  ok("plans_drawing_delete", {{"id", "no-such-drawing"}});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{later, "drawings", d, "delete", {}, {}, {}, "manual"},
                                                   {later, "drawings", "no-such-drawing", "delete", {}, {}, {},
                                                    "manual"}}));
  // The second deletion overwrites the drawing's first deletion time.
  EXPECT_EQ(one("SELECT deleted_at FROM drawings WHERE id = '" + d + "'"), later);
  // No version drawing was live any more: none is logged or stamped again.
  EXPECT_EQ(one("SELECT deleted_at FROM version_drawings WHERE drawing_id = '" + d + "'"), kStart);
  EXPECT_EQ(meta("updated_at"), later);
  EXPECT_EQ(events(), (std::vector<Emitted>{kUpdated, kUpdated}));
  // The deleted drawing keeps its row, and the unknown id created none.
  EXPECT_EQ(one("SELECT count(*) FROM drawings"), "1");
}

TEST_F(DrawingDelete, AFileDeletedBeforeItsDrawingIsStampedButNotNamed) {
  auto b = build();
  const std::string v2 = plan_version(b, "V2");
  const std::string d = drawing();
  const std::string live_vd = attach(version_, d)["id"];
  const std::string old_vd = attach(v2, d)["id"];
  // Deletes one of the two version drawings directly, with an old date, so that the drawing has
  // one live and one already deleted.
  b.sql("UPDATE version_drawings SET deleted_at = '2024-01-01T00:00:00+00:00' WHERE id = ?1", old_vd);
  clock().set("2025-11-11T00:00:00Z");
  const int64_t before = last_log_id();
  ok("plans_drawing_delete", {{"id", d}});
  // The log names only the rows that were live before the deletion.
  EXPECT_EQ(log_rows(before).at(0).new_value, "[\"" + live_vd + "\"]");
  // The older deletion is stamped over, because a live sibling made the update run. When no row is
  // live, as in the test before, the old stamps stay.
  EXPECT_EQ(one("SELECT deleted_at FROM version_drawings WHERE id = '" + old_vd + "'"), "2025-11-11T00:00:00+00:00");
}

// The same soft deletion serves the deletions of versions and products.
TEST_F(DrawingDelete, CascadeByVersionOrProduct) {
  auto b = build();
  const std::string chair = b.product("Chair");
  const std::string lamp = b.product("Lamp");
  const std::string d = drawing();
  const std::string vd = attach(version_, d)["id"];
  set_page(vd, 0);
  const std::string chair_pin = pin(d, chair)["id"];
  const std::string lamp_pin = pin(d, lamp)["id"];
  const std::string note = markup(d)["id"];
  dispatch::Ctx ctx{states(), shell(), "main", "test", clock().as_clock()};
  const int64_t before = last_log_id();
  // All calls share one write and so one transaction. They use the cascade functions directly,
  // without a command around them.
  dispatch::write(ctx, [&](dispatch::Write& w) {
    // Returns the ids of the rows that were live, the same ones that the log names.
    EXPECT_EQ(plans::soft_delete_owned(w, plans::PlanRows::Pins, plans::Owner::Product, chair),
              (std::vector<std::string>{chair_pin}));
    // Nothing matches, so the list is empty and no log row is written.
    EXPECT_TRUE(plans::soft_delete_owned(w, plans::PlanRows::Pins, plans::Owner::Product, "unused").empty());
    // Markup cannot be deleted by product. The exception is caught inside the write, so the calls
    // after it still take effect.
    EXPECT_THROW(plans::soft_delete_owned(w, plans::PlanRows::Markup, plans::Owner::Product, chair),
                 std::invalid_argument);
    plans::remove_page_rasters(w.conn, plans::Owner::Version, version_);
    plans::soft_delete_owned(w, plans::PlanRows::VersionDrawings, plans::Owner::Version, version_);
    // The chair's pin is already deleted, so only the lamp's pin is left for this call to name.
    plans::soft_delete_owned(w, plans::PlanRows::Pins, plans::Owner::Version, version_);
    plans::soft_delete_owned(w, plans::PlanRows::Markup, plans::Owner::Version, version_);
  });
  // Four rows in the order of the calls. Neither the call that matched nothing nor the refused one
  // left a row.
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{{kStart, "plan_pins", "*", "delete", {}, {}, "[\"" + chair_pin + "\"]", "manual"},
                                 {kStart, "version_drawings", "*", "delete", {}, {}, "[\"" + vd + "\"]", "manual"},
                                 {kStart, "plan_pins", "*", "delete", {}, {}, "[\"" + lamp_pin + "\"]", "manual"},
                                 {kStart, "plan_markup_elements", "*", "delete", {}, {}, "[\"" + note + "\"]",
                                  "manual"}}));
  EXPECT_EQ(one("SELECT count(*) FROM drawing_pages"), "0");
}

}  // namespace
}  // namespace mosk::testing
