// Overlay layers of an attachment: the lazy default layer and its backfill,
// the notes layer, and the layer commands.
#include <gtest/gtest.h>

#include "byggesak/overlays/overlay_test.h"

namespace mosk::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// These tests reach the layers through the commands, so they also cover the log, the project's
// updated_at and the events, which the routines on a bare connection do not show.
class OverlayLayers : public OverlayTest {
 protected:
  // Reads through the list command, so calling it on an attachment without a default layer creates
  // one.
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const Json& l : list_layers(attachment)) names.push_back(l["name"]);
    return names;
  }
  // name -> position of the live layers, in list order.
  Rows listed_positions() {
    // std::to_string prints six decimals, so position 2 reads "2.000000" here, not the "2.0" of a
    // JSON number.
    Rows out;
    for (const Json& l : list_layers(attachment))
      out.push_back({l["name"].get<std::string>(), std::to_string(l["position"].get<double>())});
    return out;
  }
};

TEST_F(OverlayLayers, ListingABareAttachmentMakesLayerOneAndLogsNothing) {
  const auto meta_before = meta("updated_at");
  // Both elements are written as rows with no layer, one live and one deleted, to give the
  // backfill something to move.
  const std::string live = element_row(attachment, OverlayElementRowSpec("note"));
  const std::string gone = element_row(attachment, OverlayElementRowSpec("text").deleted("2024-07-01T00:00:00+00:00"));
  // The half second shows the stored form: milliseconds padded to three digits and the Z written
  // as +00:00.
  clock().set("2025-06-01T12:00:00.5Z");
  Json layers = list_layers(attachment);
  ASSERT_EQ(layers.size(), 1u);
  const std::string id = layers[0]["id"];
  EXPECT_EQ(id.size(), 36u);
  // Comparing the dumped text is stricter than comparing the values: a position of 0 instead of
  // 0.0 would be equal as a number but differs as text.
  EXPECT_EQ(layers[0].dump(), Json({{"id", id}, {"attachment_id", attachment}, {"name", "Layer 1"},
                                    {"position", 0.0}, {"visible", true}, {"locked", false}, {"printable", true},
                                    {"is_default", true}, {"created_at", "2025-06-01T12:00:00.500+00:00"},
                                    {"updated_at", "2025-06-01T12:00:00.500+00:00"}})
                                  .dump());
  // Elements without a layer, deleted ones too, join it; their times stay.
  EXPECT_EQ(query("SELECT layer_id, updated_at FROM byggesak_overlay_elements ORDER BY id"),
            (Rows(2, {id, std::string(ProjectBuilder::kBuiltAt)})));
  // The listing has just written a layer and two layer ids, yet it counts as a read: no log row,
  // no new project time, no event.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), meta_before);
  EXPECT_EQ(list_layers(attachment), layers);  // no second default layer
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers"), "1");
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayLayers, CreateMakesTheDefaultFirstAndLogsOnlyTheNewLayer) {
  // The attachment has no layers yet, so the command first puts the default at 0.0 and the new
  // layer goes one above it, at 1.0. An empty name is accepted as it is.
  Json layer = ok("byggesak_overlay_layer_create", {{"attachmentId", attachment}, {"name", ""}});
  EXPECT_EQ(layer["name"], "");
  EXPECT_EQ(layer["position"], 1.0);
  EXPECT_EQ(layer["is_default"], false);
  EXPECT_EQ(layer["visible"], true);
  EXPECT_EQ(layer["locked"], false);
  EXPECT_EQ(layer["printable"], true);
  // Two layers were inserted but one log row is expected: the default layer made on the way is not
  // logged.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {kStart, "byggesak_overlay_layers", layer["id"], "create", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kStart);
  // The spaces around the name are kept, and the position follows the highest one, 1.0 + 1 = 2.0.
  EXPECT_EQ(ok("byggesak_overlay_layer_create", {{"attachmentId", attachment}, {"name", " Third "}})["position"], 2.0);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Layer 1", "", " Third "}));
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayLayers, AnAttachmentIdWithoutARowFailsOnTheForeignKeyAndWritesNothing) {
  const Json fk = sqlite_error("FOREIGN KEY constraint failed");
  // Even the list call fails, because it tries to insert the default layer and that row needs an
  // existing attachment.
  EXPECT_EQ(err("byggesak_overlay_layers_list", {{"attachmentId", "no-attachment"}}), fk);
  EXPECT_EQ(err("byggesak_overlay_layer_create", {{"attachmentId", "no-attachment"}, {"name", "x"}}), fk);
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers"), "0");
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(OverlayLayers, ASoftDeletedAttachmentKeepsWorkingLayers) {
  // A soft delete leaves the attachment row in place, so the foreign key still holds and both
  // commands work as on a live attachment.
  const std::string gone = new_attachment(/*deleted=*/true);
  EXPECT_EQ(list_layers(gone).size(), 1u);
  EXPECT_EQ(ok("byggesak_overlay_layer_create", {{"attachmentId", gone}, {"name", "Ink"}})["position"], 1.0);
}

TEST_F(OverlayLayers, TheDefaultLayerCanBeRenamedHiddenAndUnprintedButNeverLockedOrDeleted) {
  // Looking up the default layer also creates it, without logging, so the log is still empty after
  // the two refusals below.
  const std::string def = default_layer(attachment);
  EXPECT_EQ(err("byggesak_overlay_layer_set_locked", {{"id", def}, {"locked", true}}),
            invalid("cannot lock an attachment's default layer"));
  EXPECT_EQ(err("byggesak_overlay_layer_delete", {{"id", def}}), invalid("cannot delete an attachment's default layer"));
  EXPECT_TRUE(log_rows().empty());
  const auto meta_before = meta("updated_at");
  // The clock still stands at kStart, so a project time other than kStart shows that neither the
  // refusals nor the lazy default layer stamped the project.
  EXPECT_NE(meta_before, kStart);

  clock().set("2025-07-01T00:00:00Z");
  const std::string now = "2025-07-01T00:00:00+00:00";
  // Only locking is refused on the default layer; setting locked to false goes through and is
  // logged although nothing changes.
  EXPECT_EQ(ok("byggesak_overlay_layer_set_locked", {{"id", def}, {"locked", false}})["locked"], false);
  Json hidden = ok("byggesak_overlay_layer_set_visible", {{"id", def}, {"visible", false}});
  EXPECT_EQ(hidden["visible"], false);
  EXPECT_EQ(hidden["updated_at"], now);
  EXPECT_EQ(ok("byggesak_overlay_layer_set_printable", {{"id", def}, {"printable", false}})["printable"], false);
  Json renamed = ok("byggesak_overlay_layer_rename", {{"id", def}, {"name", "  Base \"e\" "}});
  EXPECT_EQ(renamed["name"], "  Base \"e\" ");
  EXPECT_EQ(renamed["is_default"], true);
  // The name is logged as sent, not as JSON; switches log no value.
  const std::string table = "byggesak_overlay_layers";
  // The rows follow the order of the calls: locked, visible, printable, rename. The two refused
  // calls at the top add none.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {now, table, def, "update", {}, {}, {}, "manual"},
                            {now, table, def, "update", {}, {}, {}, "manual"},
                            {now, table, def, "update", {}, {}, {}, "manual"},
                            {now, table, def, "rename", {}, {}, "  Base \"e\" ", "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(ok("byggesak_overlay_layer_rename", {{"id", def}, {"name", ""}})["name"], "");
}

TEST_F(OverlayLayers, ASwitchSetToItsOwnValueStillStampsAndLogs) {
  // A new layer starts visible and printable, so sending true below changes neither switch.
  const std::string layer = new_layer(attachment, "Ink");
  clock().set("2025-03-01T00:00:00Z");
  // Taken after the layer is made, so its create row stays out of the count at the end.
  const int64_t before = last_log_id();
  // The key is both the end of the command name and the name of its argument.
  for (const char* key : {"visible", "printable"}) {
    Json same = ok(std::string("byggesak_overlay_layer_set_") + key, {{"id", layer}, {key, true}});
    EXPECT_EQ(same[key], true);
    EXPECT_EQ(same["updated_at"], "2025-03-01T00:00:00+00:00");
  }
  Json locked = ok("byggesak_overlay_layer_set_locked", {{"id", layer}, {"locked", true}});
  EXPECT_EQ(locked["locked"], true);
  EXPECT_EQ(ok("byggesak_overlay_layer_set_locked", {{"id", layer}, {"locked", true}})["locked"], true);
  // Two rows come from the loop and two from locking twice; the second lock changes nothing but is
  // logged all the same.
  EXPECT_EQ(log_rows(before).size(), 4u);
}

TEST_F(OverlayLayers, ADeletedOrUnknownLayerIsNotFoundByEveryLayerCommand) {
  const std::string extra = new_layer(attachment, "Extra");
  EXPECT_EQ(ok("byggesak_overlay_layer_delete", {{"id", extra}}), nullptr);
  const int64_t before = last_log_id();
  const auto meta_before = meta("updated_at");
  // Moving the clock makes a stray stamp visible: a failed command that touched the project would
  // change its updated_at.
  clock().set("2025-09-01T00:00:00Z");
  // The literal is wrapped in std::string because a braced list in a range-for needs elements of
  // one type.
  for (const std::string& id : {extra, std::string("none")}) {
    const Json not_found = invalid("byggesak overlay layer not found: " + id);
    EXPECT_EQ(err("byggesak_overlay_layer_rename", {{"id", id}, {"name", "x"}}), not_found);
    EXPECT_EQ(err("byggesak_overlay_layer_set_visible", {{"id", id}, {"visible", true}}), not_found);
    EXPECT_EQ(err("byggesak_overlay_layer_set_printable", {{"id", id}, {"printable", true}}), not_found);
    EXPECT_EQ(err("byggesak_overlay_layer_set_locked", {{"id", id}, {"locked", false}}), not_found);
    // Both lock values are tried, so neither setting nor clearing the lock gets past the lookup of
    // a missing layer.
    EXPECT_EQ(err("byggesak_overlay_layer_set_locked", {{"id", id}, {"locked", true}}), not_found);
    EXPECT_EQ(err("byggesak_overlay_layer_delete", {{"id", id}}), not_found);
  }
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), meta_before);
}

TEST_F(OverlayLayers, DeletingALayerMovesItsLiveElementsToTheDefaultLayer) {
  const std::string def = default_layer(attachment);
  const std::string extra = new_layer(attachment, "Extra");
  // One live and one deleted element sit on the same layer, since the delete treats them
  // differently. The z of 7 is there to show that moving an element keeps its stacking value.
  const std::string live = element_row(attachment, OverlayElementRowSpec("shape").on(extra).z(7));
  const std::string gone = element_row(attachment, OverlayElementRowSpec("shape").on(extra).deleted("d"));
  clock().set("2025-08-01T00:00:00Z");
  const std::string now = "2025-08-01T00:00:00+00:00";
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("byggesak_overlay_layer_delete", {{"id", extra}}), nullptr);
  // The layer's own delete is the single log row; the element that moved with it is not logged.
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{{now, "byggesak_overlay_layers", extra, "delete", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), now);
  // The moved element changes its layer and gets the time of the delete, unlike the backfill,
  // which leaves element times alone.
  EXPECT_EQ(query("SELECT layer_id, z_index, updated_at FROM byggesak_overlay_elements WHERE id = '" + live + "'"),
            (Rows{{def, "7", now}}));
  // The deleted element keeps pointing at the deleted layer, so code that reads deleted elements
  // can meet a layer id that is no longer listed.
  EXPECT_EQ(one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + gone + "'"), extra);
  EXPECT_EQ(query("SELECT deleted_at, updated_at FROM byggesak_overlay_layers WHERE id = '" + extra + "'"),
            (Rows{{now, now}}));
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Layer 1"}));
  Json listed = ok("byggesak_overlay_elements_list", {{"attachmentId", attachment}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["layer_id"], def);
  // No event is sent, even though an element changed its layer.
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayLayers, ReorderNumbersTheListAndLogsItAsSent) {
  const std::string a = default_layer(attachment);
  const std::string b = new_layer(attachment, "b");
  const std::string c = new_layer(attachment, "c");
  clock().set("2025-04-01T00:00:00Z");
  const int64_t before = last_log_id();
  // Positions count from 1 in the order sent: c gets 1, a gets 2 and b gets 3. The default layer
  // has no fixed place at the bottom once a reorder has run.
  Json reordered = ok("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", {c, a, b}}});
  ASSERT_EQ(reordered.size(), 3u);
  EXPECT_EQ(reordered[0]["id"], c);
  EXPECT_EQ(reordered[1]["id"], a);
  EXPECT_EQ(reordered[1]["position"], 2.0);  // the default layer takes its place in the list
  EXPECT_EQ(reordered[1]["updated_at"], "2025-04-01T00:00:00+00:00");
  // The row id is "*" because the entry covers several layers, and the new value is the list of
  // ids as compact JSON.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-04-01T00:00:00+00:00", "byggesak_overlay_layers", "*",
                                                    "reorder", {}, {}, "[\"" + c + "\",\"" + a + "\",\"" + b + "\"]",
                                                    "manual"}}));
  // A repeated id keeps the place of its last occurrence.
  ok("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", {a, b, c, a}}});
  // The list a, b, c, a is numbered 1 to 4, and the last number given to a layer stands: a ends at
  // 4, b at 2 and c at 3. Position 1 is left empty.
  EXPECT_EQ(listed_positions(), (Rows{{"b", "2.000000"}, {"c", "3.000000"}, {"Layer 1", "4.000000"}}));
  // The log keeps the repeated id, so it holds four entries for three layers.
  EXPECT_EQ(log_rows().back().new_value, "[\"" + a + "\",\"" + b + "\",\"" + c + "\",\"" + a + "\"]");
  // After three layers numbered 1 to 3, a new one goes at 4.
  ok("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", {a, b, c}}});
  EXPECT_EQ(ok("byggesak_overlay_layer_create", {{"attachmentId", attachment}, {"name", "d"}})["position"], 4.0);
}

TEST_F(OverlayLayers, ReorderRefusesAnyOtherSetOfIds) {
  const std::string a = default_layer(attachment);
  const std::string b = new_layer(attachment, "b");
  const std::string c = new_layer(attachment, "c");
  // A deleted layer and one from another attachment supply ids that exist as rows but do not
  // belong to the live set.
  const std::string dead = new_layer(attachment, "dead");
  ok("byggesak_overlay_layer_delete", {{"id", dead}});
  const std::string foreign = default_layer(new_attachment());
  const int64_t before = last_log_id();
  const auto meta_before = meta("updated_at");
  struct Case {
    std::vector<std::string> ids;
    // The middle part of the expected message; the loop adds the words before and after it.
    const char* counts;
  };
  // Two cases send three ids against three live layers and still fail, so it is membership that
  // counts, not just the number. The case with four ids shows that naming all the live layers does
  // not excuse an extra one.
  const Case cases[] = {
      {{a, b}, "3 ids, requested: 2"},
      {{a, b, foreign}, "3 ids, requested: 3"},
      {{a, b, dead}, "3 ids, requested: 3"},
      {{a, b, c, foreign}, "3 ids, requested: 4"},
      {{}, "3 ids, requested: 0"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(err("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", k.ids}}),
              invalid(std::string("byggesak_overlay_layers_reorder: id set mismatch (actual: ") + k.counts + " ids)"))
        << k.counts;
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), meta_before);
  // Checked last because listing goes through a command; the order is the one from before the
  // refused calls.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Layer 1", "b", "c"}));
}

TEST_F(OverlayLayers, ReorderMakesNoDefaultLayer) {
  // An empty list matches an attachment with no layers, so the call succeeds and returns an empty
  // array. Unlike listing and creating, it does not add the default layer first.
  EXPECT_EQ(ok("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", Json::array()}}),
            Json::array());
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers"), "0");
  // The id belongs to a live layer of another attachment. The actual count is 0 because just the
  // named attachment's layers are compared.
  const std::string stray = new_layer(new_attachment(), "x");
  EXPECT_EQ(err("byggesak_overlay_layers_reorder", {{"attachmentId", attachment}, {"orderedIds", {stray}}}),
            invalid("byggesak_overlay_layers_reorder: id set mismatch (actual: 0 ids, requested: 1 ids)"));
}

TEST_F(OverlayLayers, EqualPositionsListInCreationOrder) {
  // The later layer is inserted first, so listing in insertion order would fail the test. Both sit
  // at 1, above the default layer that the listing adds at 0.
  const std::string late = layer_row(attachment, OverlayLayerRowSpec("late").at(1).created("2024-09-01T00:00:00Z"));
  const std::string early = layer_row(attachment, OverlayLayerRowSpec("early").at(1).created("2024-08-01T00:00:00Z"));
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Layer 1", "early", "late"}));
}

TEST_F(OverlayLayers, TheOldestLiveDefaultLayerIsTheDefault) {
  // This is the oldest default layer of the three, but it is deleted and must be passed over.
  const std::string dead = layer_row(attachment, OverlayLayerRowSpec("dead").as_default().deleted("d").created("2020"));
  const std::string newer = layer_row(attachment, OverlayLayerRowSpec("newer").as_default().at(2).created("2024-02"));
  // The older layer has the higher position, 3 against 2, so the choice is seen to follow
  // created_at and not position.
  const std::string older = layer_row(attachment, OverlayLayerRowSpec("older").as_default().at(3).created("2024-01"));
  const std::string element = element_row(attachment, OverlayElementRowSpec("text"));
  // Listing the elements runs the backfill too, which gives the loose element its layer.
  ok("byggesak_overlay_elements_list", {{"attachmentId", attachment}});
  EXPECT_EQ(one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + element + "'"), older);
  // The highest live position is 3, so the new layer goes at 4.
  EXPECT_EQ(ok("byggesak_overlay_layer_create", {{"attachmentId", attachment}, {"name", "x"}})["position"], 4.0);
  // The three are newer, older and x: with a live default layer already there, no further one is
  // made.
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers WHERE deleted_at IS NULL"), "3");
}

TEST_F(OverlayLayers, EveryLayerCommandNeedsAProject) {
  // Emptying the state leaves the app with no open project.
  states().app.value.reset();
  // The ids match no row, so getting NoProjectOpen instead of a not-found or foreign key error
  // shows that the project is checked first.
  const std::pair<const char*, Json> calls[] = {
      {"byggesak_overlay_layers_list", {{"attachmentId", "a"}}},
      {"byggesak_overlay_layer_create", {{"attachmentId", "a"}, {"name", "N"}}},
      {"byggesak_overlay_layer_rename", {{"id", "l"}, {"name", "N"}}},
      {"byggesak_overlay_layer_set_visible", {{"id", "l"}, {"visible", true}}},
      {"byggesak_overlay_layer_set_printable", {{"id", "l"}, {"printable", true}}},
      {"byggesak_overlay_layer_set_locked", {{"id", "l"}, {"locked", true}}},
      {"byggesak_overlay_layers_reorder", {{"attachmentId", "a"}, {"orderedIds", Json::array()}}},
      {"byggesak_overlay_layer_delete", {{"id", "l"}}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(err(name, args), app_error("NoProjectOpen", "no project is currently open")) << name;
}

}  // namespace
}  // namespace mosk::testing
