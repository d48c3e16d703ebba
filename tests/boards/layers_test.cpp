// Board layers: the lazy default layer and its backfill, and the layer
// commands.
#include <gtest/gtest.h>

#include "boards/boards_fixture.h"

namespace mosk::testing {
namespace {

class BoardLayers : public BoardsTest {
 protected:
  // Each test starts with one built board that has no layer rows yet, so the first layer command
  // to run decides when the default layer comes into being.
  void SetUp() override {
    BoardsTest::SetUp();
    board = build().board();
  }
  // This goes through the list command, so it is not a pure read: on a board without a default
  // layer the call creates one and it shows up in the names.
  std::vector<std::string> listed_layer_names() {
    std::vector<std::string> names;
    for (const Json& l : ok("board_layers_list", {{"boardId", board}})) names.push_back(l["name"]);
    return names;
  }
  std::string board;
};

TEST_F(BoardLayers, FirstListMakesLayerOneAndGivesItEveryLayerlessItem) {
  const std::string live = build().board_item(board);
  // The soft-deleted item is there to show that the backfill covers deleted rows as well as live
  // ones.
  const std::string gone = build().board_item(board, Row().deleted("d"));
  clock().set("2025-06-01T12:00:00.5Z");
  Json layers = ok("board_layers_list", {{"boardId", board}});
  ASSERT_EQ(layers.size(), 1u);
  const std::string id = layers[0]["id"];
  EXPECT_EQ(id.size(), 36u);
  // Comparing the dumped text is stricter than comparing values: position has to print as 0.0, not
  // 0, and the clock's half second has to come out as .500+00:00.
  EXPECT_EQ(layers[0].dump(), Json({{"id", id}, {"board_id", board}, {"name", "Layer 1"}, {"position", 0.0},
                                    {"visible", true}, {"locked", false}, {"printable", true}, {"is_default", true},
                                    {"created_at", "2025-06-01T12:00:00.500+00:00"},
                                    {"updated_at", "2025-06-01T12:00:00.500+00:00"}})
                                  .dump());
  // Two identical rows are expected, one per item. Both carry the new layer's id, yet updated_at
  // is still the time they were built, so the backfill does not count as an edit of the item.
  EXPECT_EQ(q("SELECT layer_id, updated_at FROM board_items ORDER BY id"),
            (std::vector<std::vector<std::string>>(2, {id, std::string(ProjectBuilder::kBuiltAt)})));
  // The default layer and the backfill are written without a log entry; later tests rely on this
  // when they expect an empty log after a first list.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(ok("board_layers_list", {{"boardId", board}}), layers);  // no second default
  EXPECT_EQ(one("SELECT count(*) FROM board_layers"), "1");
}

TEST_F(BoardLayers, CreateMakesTheDefaultFirstAndLogsOnlyTheNewLayer) {
  const std::string item = build().board_item(board);
  // An empty name is accepted and stored as it is, with no fallback name put in its place.
  Json layer = ok("board_layer_create", {{"boardId", board}, {"name", ""}});
  EXPECT_EQ(layer["name"], "");
  // The default was made first and took 0.0, so the requested layer lands on 1.0. A 0.0 here would
  // mean that the default had been skipped.
  EXPECT_EQ(layer["position"], 1.0);
  EXPECT_EQ(layer["is_default"], false);
  EXPECT_EQ(layer["visible"], true);
  EXPECT_EQ(layer["printable"], true);
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kStart, "board_layers", layer["id"], "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kStart);
  // Create makes the default layer but does not backfill. The item therefore stays without a layer
  // even though a default now exists.
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + item + "'"), "NULL");  // until the next list
  EXPECT_EQ(ok("board_layer_create", {{"boardId", board}, {"name", "Third"}})["position"], 2.0);
  EXPECT_EQ(listed_layer_names(), (std::vector<std::string>{"Layer 1", "", "Third"}));
}

TEST_F(BoardLayers, NoBoardRowFailsOnTheForeignKeyAndWritesNothing) {
  // Listing fails in the same way as creating because it also has to insert a default layer, and
  // that row refers to the board.
  const Json fk = app_error("Sqlite", "sqlite error: FOREIGN KEY constraint failed");
  EXPECT_EQ(err("board_layers_list", {{"boardId", "no-board"}}), fk);
  EXPECT_EQ(err("board_layer_create", {{"boardId", "no-board"}, {"name", "x"}}), fk);
  EXPECT_EQ(one("SELECT count(*) FROM board_layers"), "0");
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(BoardLayers, TheDefaultLayerCanBeHiddenAndUnlockedButNeverLockedOrDeleted) {
  // The first list supplies the default layer without logging, so the empty log checked below
  // speaks for the two refused commands alone.
  const std::string def = ok("board_layers_list", {{"boardId", board}})[0]["id"];
  EXPECT_EQ(err("board_layer_set_locked", {{"id", def}, {"locked", true}}),
            invalid("cannot lock a board's default layer"));
  EXPECT_EQ(err("board_layer_delete", {{"id", def}}), invalid("cannot delete a board's default layer"));
  EXPECT_TRUE(log_rows().empty());

  clock().set("2025-07-01T00:00:00Z");
  const std::string now = "2025-07-01T00:00:00+00:00";
  // Unlocking a layer that is already unlocked is still treated as a write: it succeeds and logs
  // false to false.
  EXPECT_EQ(ok("board_layer_set_locked", {{"id", def}, {"locked", false}})["locked"], false);
  Json hidden = ok("board_layer_set_visible", {{"id", def}, {"visible", false}});
  EXPECT_EQ(hidden["visible"], false);
  EXPECT_EQ(hidden["updated_at"], now);
  Json renamed = ok("board_layer_rename", {{"id", def}, {"name", "Bas \"e\""}});
  EXPECT_EQ(renamed["name"], "Bas \"e\"");
  // Old and new values are logged as JSON text. Booleans appear bare, while a name gets
  // surrounding quotes and has its inner quotes escaped.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {now, "board_layers", def, "update", "locked", "false", "false", "manual"},
                            {now, "board_layers", def, "update", "visible", "true", "false", "manual"},
                            {now, "board_layers", def, "update", "name", "\"Layer 1\"", R"("Bas \"e\"")", "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(one("SELECT count(*) FROM board_layers WHERE deleted_at IS NULL"), "1");
}

TEST_F(BoardLayers, OtherLayersLockAndDeleteAndTheirItemsMoveToTheDefault) {
  const std::string def = ok("board_layers_list", {{"boardId", board}})[0]["id"];
  const std::string extra = ok("board_layer_create", {{"boardId", board}, {"name", "Extra"}})["id"];
  EXPECT_EQ(ok("board_layer_set_locked", {{"id", extra}, {"locked", true}})["locked"], true);
  // The z value of 7 lets the test see that moving the item to another layer leaves its stacking
  // order alone.
  const std::string live = build().board_item(board, Row().on(extra).z(7));
  const std::string gone = build().board_item(board, Row().on(extra).deleted("d"));
  clock().set("2025-08-01T00:00:00Z");
  const std::string now = "2025-08-01T00:00:00+00:00";
  // The mark is taken after the layer was created and locked, so only what the delete logs is
  // compared.
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("board_layer_delete", {{"id", extra}}), nullptr);
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "board_layers", extra, "delete", {}, {}, {}, "manual"}}));
  // Unlike the backfill, this move stamps updated_at on the item. The move itself gets no log row;
  // the layer's delete entry is the only one.
  EXPECT_EQ(q("SELECT layer_id, z_index, updated_at FROM board_items WHERE id = '" + live + "'"),
            (std::vector<std::vector<std::string>>{{def, "7", now}}));
  // A soft-deleted item is not moved and still points at the deleted layer, whose row also
  // remains.
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + gone + "'"), extra);
  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM board_layers WHERE id = '" + extra + "'"),
            (std::vector<std::vector<std::string>>{{now, now}}));
  EXPECT_EQ(listed_layer_names(), (std::vector<std::string>{"Layer 1"}));

  // A deleted layer is not found by any layer command.
  const Json not_found = invalid("board layer not found: " + extra);
  EXPECT_EQ(err("board_layer_rename", {{"id", extra}, {"name", "x"}}), not_found);
  EXPECT_EQ(err("board_layer_set_visible", {{"id", extra}, {"visible", true}}), not_found);
  EXPECT_EQ(err("board_layer_set_locked", {{"id", extra}, {"locked", false}}), not_found);
  EXPECT_EQ(err("board_layer_delete", {{"id", extra}}), not_found);
  EXPECT_EQ(err("board_layer_rename", {{"id", "none"}, {"name", "x"}}), invalid("board layer not found: none"));
  // The one entry is the successful delete; the refused commands added none.
  EXPECT_EQ(log_rows(before).size(), 1u);
}

TEST_F(BoardLayers, ReorderTakesExactlyTheLiveIdsAndNumbersThemInListOrder) {
  const std::string def = ok("board_layers_list", {{"boardId", board}})[0]["id"];
  const std::string b = ok("board_layer_create", {{"boardId", board}, {"name", "B"}})["id"];
  const std::string c = ok("board_layer_create", {{"boardId", board}, {"name", "C"}})["id"];
  // This layer exists and is live but belongs to another board, so a check for mere existence
  // would wrongly let it through.
  const std::string foreign = build().board_layer(build().board("Other"), "F", 0, true);
  const std::string deleted = ok("board_layer_create", {{"boardId", board}, {"name", "D"}})["id"];
  ok("board_layer_delete", {{"id", deleted}});

  struct Bad {
    std::vector<std::string> ids;
    int requested;
  };
  // The live set is def, b and c. The cases leave one out, add a foreign one, swap one for a
  // foreign one at the right count, and add a deleted one. The last sends three entries but
  // reports 2, because the requested count is of distinct ids.
  const Bad bad[] = {{{c, b}, 2}, {{c, b, def, foreign}, 4}, {{c, b, foreign}, 3}, {{c, b, def, deleted}, 4},
                     {{c, c, b}, 2}};
  const int64_t before = last_log_id();
  for (const Bad& x : bad)
    EXPECT_EQ(err("board_layers_reorder", {{"boardId", board}, {"orderedIds", x.ids}}),
              invalid("board_layers_reorder: id set mismatch (actual: 3 ids, requested: " +
                      std::to_string(x.requested) + " ids)"));
  EXPECT_TRUE(log_rows(before).empty());

  clock().set("2025-09-01T00:00:00Z");
  // Reordering numbers from 1.0, whereas a fresh default layer starts at 0.0.
  Json reordered = ok("board_layers_reorder", {{"boardId", board}, {"orderedIds", {c, b, def}}});
  std::vector<std::pair<std::string, double>> got;
  for (const Json& l : reordered) got.push_back({l["id"], l["position"]});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{c, 1.0}, {b, 2.0}, {def, 3.0}}));
  EXPECT_EQ(listed_layer_names(), (std::vector<std::string>{"C", "B", "Layer 1"}));
  // A reorder is logged once for the whole board, with "*" as the row id and the id list as the
  // new value, not once per layer.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-09-01T00:00:00+00:00", "board_layers", "*", "reorder", {},
                                                    {}, "[\"" + c + "\",\"" + b + "\",\"" + def + "\"]", "manual"}}));

  // A repeated id passes; its later place stands.
  ok("board_layers_reorder", {{"boardId", board}, {"orderedIds", {def, c, b, def}}});
  // The places are def 1, c 2, b 3, def 4. The later one overwrites the first, so def ends at 4.0
  // and stays last, and position 1 is left unused.
  EXPECT_EQ(listed_layer_names(), (std::vector<std::string>{"C", "B", "Layer 1"}));
  EXPECT_EQ(one("SELECT position FROM board_layers WHERE id = '" + def + "'"), "4.0");
}

TEST_F(BoardLayers, ReorderDoesNotMakeTheDefaultLayerAndEqualPositionsListByAge) {
  const int64_t before = last_log_id();
  // An empty list equals the empty set of live layers, so it passes. The answer is empty too, as
  // this command does not create the default.
  EXPECT_EQ(ok("board_layers_reorder", {{"boardId", board}, {"orderedIds", Json::array()}}), Json::array());
  // Even a reorder of nothing is logged and touches the project's updated_at.
  EXPECT_EQ(log_rows(before).size(), 1u);
  EXPECT_EQ(meta("updated_at"), kStart);
  EXPECT_EQ(one("SELECT count(*) FROM board_layers"), "0");

  // Rows are inserted directly to get two layers with equal positions. Young comes first in the
  // statement, so insertion order alone would give the wrong result; the default is included so
  // that listing adds no "Layer 1".
  build().sql("INSERT INTO board_layers (id, board_id, name, position, is_default, created_at, updated_at) VALUES "
              "('young', ?1, 'Young', 1, 0, '2024-05-01', 'u'), ('old', ?1, 'Old', 1, 0, '2024-01-01', 'u'), "
              "('def', ?1, 'Default', 0, 1, '2024-03-01', 'u')",
              board);
  // Default leads through position 0 although Old was created earlier. Age decides only between
  // the two at position 1, where January comes before May.
  EXPECT_EQ(listed_layer_names(), (std::vector<std::string>{"Default", "Old", "Young"}));
}

}  // namespace
}  // namespace mosk::testing
