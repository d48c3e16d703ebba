// Frames and their children, moving items between layers, deletion, restore
// and the repair of broken parent links.
#include <gtest/gtest.h>

#include "boards/boards_fixture.h"

namespace mosk::testing {
namespace {

// Runs the board item commands against a project database and checks the returned JSON, the stored
// rows, the change log and standard error. The tests put rows in place with build(), which writes
// them directly and unlogged, so it can also make states the commands refuse, such as a frame
// inside a frame. ok() and err() then run a command and give back its result or its error. The
// repair of broken parent links runs as part of board_items_list, so a test has to list the board
// before the repaired positions can be read with item_row().
class BoardHierarchy : public BoardsTest {
 protected:
  // The layer exists from the start because listing a board without layers would create one, and
  // because items seeded later can be placed on it at once.
  void SetUp() override {
    BoardsTest::SetUp();
    board = build().board();
    layer = build().board_layer(board, "Layer 1", 0, true);
  }
  // The parent is Json rather than a string so that nullptr can be passed, which moves the item to
  // the root. With a parent, x and y are offsets from it; without one they are board coordinates.
  Json set_parent_args(const std::string& id, const Json& parent, double x, double y) {
    return {{"id", id}, {"parentId", parent}, {"x", x}, {"y", y}};
  }
  // Lists the board and returns what the repair wrote to standard error.
  std::string list_capturing_stderr() {
    ::testing::internal::CaptureStderr();
    // The listing is run for its side effect, the repair; callers look at the rows afterwards.
    ok("board_items_list", {{"boardId", board}});
    // This call also ends the capture. googletest allows one capture of a stream at a time, so a
    // start without this end would break the next call of the helper.
    return ::testing::internal::GetCapturedStderr();
  }
  // Reads the table itself, so it triggers no repair and also finds deleted rows. A null parent
  // comes back as 'root' and the numbers as text such as "5.0"; an unknown id makes at(0) throw.
  std::vector<std::string> item_row(const std::string& id) {
    return q("SELECT coalesce(parent_id, 'root'), x, y FROM board_items WHERE id = '" + id + "'").at(0);
  }

  // Ids from the project that was open during SetUp. A test that opens another project has to make
  // its own board there.
  std::string board, layer;
};

// The command stores the numbers it is given and converts nothing. The offsets here keep the item
// where it was: 120 - 100 = 20 and 48.5 - 50 = -1.5.
TEST_F(BoardHierarchy, SetParentStoresTheGivenOffsetsAndLogsThePlacement) {
  const std::string frame = build().board_item(board, Row().kind("frame").at(100, 50).on(layer));
  const std::string item = build().board_item(board, Row().at(120, 48.5).on(layer));
  // A time of its own for both moves, so the stamps checked below cannot be left over from the
  // seeded rows.
  clock().set("2025-05-05T00:00:00Z");
  const std::string now = "2025-05-05T00:00:00+00:00";
  Json in = ok("board_items_set_parent", set_parent_args(item, frame, 20, -1.5));
  EXPECT_EQ(in["parent_id"], frame);
  EXPECT_EQ(in["x"], 20.0);
  EXPECT_EQ(in["updated_at"], now);
  Json out = ok("board_items_set_parent", set_parent_args(item, nullptr, 120, 48.5));
  EXPECT_EQ(out["parent_id"], nullptr);
  // One move is one log row: parent and coordinates travel together as JSON under the field
  // parent_id. The old text of the second row equals the new text of the first, so each row is
  // enough to undo its move.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {now, "board_items", item, "update", "parent_id", R"({"parent_id":null,"x":120.0,"y":48.5})",
                             R"({"parent_id":")" + frame + R"(","x":20.0,"y":-1.5})", "manual"},
                            {now, "board_items", item, "update", "parent_id",
                             R"({"parent_id":")" + frame + R"(","x":20.0,"y":-1.5})",
                             R"({"parent_id":null,"x":120.0,"y":48.5})", "manual"},
                        }));
  EXPECT_EQ(meta("updated_at"), now);
}

// A deleted item still has its row, yet both commands answer as if the id did not exist.
TEST_F(BoardHierarchy, SelfParentIsRefusedBeforeTheProjectAndDeletedItemsAreNotFound) {
  const std::string gone = build().board_item(board, Row().deleted("d"));
  EXPECT_EQ(err("board_items_set_parent", set_parent_args(gone, nullptr, 0, 0)), invalid("board item not found: " + gone));
  EXPECT_EQ(err("board_items_set_layer", {{"id", gone}, {"layerId", layer}}), invalid("board item not found: " + gone));
  ok("file_close");
  // With the project closed, a command that got as far as needing it would report that no project
  // is open. The self-parent error shows that the two ids are compared first, so "a" need not
  // exist.
  EXPECT_EQ(err("board_items_set_parent", set_parent_args("a", "a", 0, 0)),
            invalid("a board item cannot be its own parent"));
}

// Only a live frame at the root of the same board may be a parent, and a frame
// is never a child: no item can become its own ancestor or hang below another
// board's item.
TEST_F(BoardHierarchy, ParentsOutsideTheOneLevelFrameModelAreRefused) {
  const std::string frame = build().board_item(board, Row().kind("frame").on(layer));
  const std::string item = build().board_item(board, Row().at(5, 6).in(frame).on(layer));
  const std::string other_frame = build().board_item(board, Row().kind("frame").on(layer));
  // Kept for the end of the test, where its position is what the repair adds to the item's
  // offsets.
  const std::string deleted_frame = build().board_item(board, Row().kind("frame").at(100, 200).deleted("d"));
  const std::string shape = build().board_item(board, Row().kind("shape").on(layer));
  // Only direct seeding can make this row, since the commands refuse to put a frame into another
  // item.
  const std::string nested_frame = build().board_item(board, Row().kind("frame").in(frame).on(layer));
  const std::string foreign_frame = build().board_item(build().board("Other"), Row().kind("frame"));
  struct Case {
    std::string id, parent;
    Json error;
  };
  // An unknown parent gets the database's own foreign key error, while a parent that exists but
  // does not fit gets a message naming the reason. The last two rows are refused for the moved
  // item being a frame, whatever the parent is.
  const Case cases[] = {
      {item, "no-such-row", app_error("Sqlite", "sqlite error: FOREIGN KEY constraint failed")},
      {item, foreign_frame, invalid("parent item is on another board: " + foreign_frame)},
      {item, shape, invalid("parent item is not a frame: " + shape)},
      {item, nested_frame, invalid("parent item is inside a frame itself: " + nested_frame)},
      {other_frame, frame, invalid("a frame cannot be placed inside another item")},
      {frame, item, invalid("a frame cannot be placed inside another item")},  // the cycle frame -> item -> frame
  };
  // Taken before the refused calls, so that the check after them sees just the log rows they might
  // have added.
  const int64_t before = last_log_id();
  for (const Case& c : cases) {
    EXPECT_EQ(err("board_items_set_parent", set_parent_args(c.id, c.parent, 1, 1)), c.error) << c.parent;
    // Creating an item must refuse the same parents with the same errors as moving one. The rows
    // that move a frame are left out here because this call creates a text item.
    if (c.id != item) continue;
    EXPECT_EQ(err("board_items_create", {{"boardId", board}, {"itemType", "text"}, {"x", 0}, {"y", 0}, {"width", 1},
                                         {"height", 1}, {"data", "{}"}, {"parentId", c.parent}}),
              c.error)
        << c.parent;
  }
  // The parent is a live root frame and would do for other items, so the refusal can only come
  // from the new item being a frame.
  EXPECT_EQ(err("board_items_create", {{"boardId", board}, {"itemType", "frame"}, {"x", 0}, {"y", 0}, {"width", 1},
                                       {"height", 1}, {"data", "{}"}, {"parentId", other_frame}}),
            invalid("a frame cannot be placed inside another item"));
  EXPECT_TRUE(log_rows(before).empty());
  EXPECT_EQ(item_row(item), (std::vector<std::string>{frame, "5.0", "6.0"}));
  // The six are the seeded rows of this board, deleted ones included; the foreign frame is on the
  // other board. A seventh would mean that a refused creation left its row behind.
  EXPECT_EQ(one("SELECT count(*) FROM board_items WHERE board_id = '" + board + "'"), "6");
  // Into the other live root frame it goes.
  EXPECT_EQ(ok("board_items_set_parent", set_parent_args(item, other_frame, 1, 1))["parent_id"], other_frame);
  // A soft-deleted frame is taken too; the next listing moves the orphan to
  // the root at the frame's position plus its offsets.
  EXPECT_EQ(ok("board_items_set_parent", set_parent_args(item, deleted_frame, 3, 4))["parent_id"], deleted_frame);
  ok("board_items_list", {{"boardId", board}});
  // 100 + 3 and 200 + 4: the deleted frame's row still supplies its position.
  EXPECT_EQ(item_row(item), (std::vector<std::string>{"root", "103.0", "204.0"}));
}

// A layer has to be live and on the item's board. Being hidden or locked does not stop an item
// from being moved onto it.
TEST_F(BoardHierarchy, SetLayerMovesWithinTheBoardOnly) {
  const std::string item = build().board_item(board);  // no layer yet
  const std::string hidden = build().board_layer(board, "Hidden", 1);
  build().sql("UPDATE board_layers SET visible = 0, locked = 1 WHERE id = ?1", hidden);
  const std::string gone = build().board_layer(board, "Gone", 2);
  build().sql("UPDATE board_layers SET deleted_at = 'd' WHERE id = ?1", gone);
  const std::string foreign = build().board_layer(build().board("Other"), "Foreign", 0, true);

  // A live layer of another board gets a different error from a deleted layer of this board, which
  // counts as not found.
  EXPECT_EQ(err("board_items_set_layer", {{"id", item}, {"layerId", foreign}}),
            invalid("board_items_set_layer: layer_id belongs to a different board"));
  EXPECT_EQ(err("board_items_set_layer", {{"id", item}, {"layerId", gone}}), invalid("board layer not found: " + gone));
  EXPECT_TRUE(log_rows().empty());

  EXPECT_EQ(ok("board_items_set_layer", {{"id", item}, {"layerId", hidden}})["layer_id"], hidden);
  ok("board_items_set_layer", {{"id", item}, {"layerId", hidden}});  // the same layer again is still written
  // Log values are JSON texts, so an id stands in quotes and a missing layer is the bare word
  // null. The repeated move has the same text on both sides.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{
                            {kStart, "board_items", item, "update", "layer_id", "null", "\"" + hidden + "\"", "manual"},
                            {kStart, "board_items", item, "update", "layer_id", "\"" + hidden + "\"",
                             "\"" + hidden + "\"", "manual"},
                        }));
}

// Deleting only the frame leaves the children alive with a link to a deleted parent. Their offsets
// become board coordinates at the next listing, not at the deletion.
TEST_F(BoardHierarchy, DeletingAFrameOrphansItsChildrenUntilTheNextListMovesThemToTheRoot) {
  const std::string frame = build().board_item(board, Row().kind("frame").at(100, 50).on(layer));
  const std::string a = build().board_item(board, Row().at(10, 20).in(frame).on(layer));
  const std::string b = build().board_item(board, Row().at(-5, 0).in(frame).on(layer));
  clock().set("2025-02-02T00:00:00Z");
  EXPECT_EQ(ok("board_items_delete", {{"id", frame}}), nullptr);
  EXPECT_EQ(one("SELECT count(*) FROM board_items WHERE deleted_at IS NULL"), "2");
  // This command marks the frame as deleted but leaves its updated_at alone, whereas
  // board_items_delete_with_children stamps both.
  EXPECT_EQ(one("SELECT updated_at FROM board_items WHERE id = '" + frame + "'"), ProjectBuilder::kBuiltAt);

  // A later time than the deletion, so that updated_at shows which of the two steps wrote the
  // children.
  clock().set("2025-02-03T00:00:00Z");
  const std::string err_text = list_capturing_stderr();
  const std::string line =
      "[WB15.3 integrity] board " + board + ": found 2 orphan child item(s); reparenting to root\n";
  EXPECT_NE(err_text.find(line), std::string::npos) << err_text;
  EXPECT_EQ(err_text.find(line), err_text.rfind(line));  // once
  // The frame's position plus the offsets: 100 + 10 and 50 + 20 here, 100 - 5 and 50 + 0 for the
  // other child.
  EXPECT_EQ(item_row(a), (std::vector<std::string>{"root", "110.0", "70.0"}));
  EXPECT_EQ(item_row(b), (std::vector<std::string>{"root", "95.0", "50.0"}));
  EXPECT_EQ(one("SELECT updated_at FROM board_items WHERE id = '" + a + "'"), "2025-02-03T00:00:00+00:00");
  EXPECT_EQ(log_rows().size(), 1u);  // only the delete
  EXPECT_EQ(list_capturing_stderr().find("WB15.3"), std::string::npos);  // nothing left to repair

  // Restoring the frame later does not take them back.
  ok("board_items_restore", {{"ids", {frame}}});
  // If a restored frame took its children back, this listing would be followed by offsets again.
  // The repair overwrote the links, so nothing in the rows still names the frame.
  list_capturing_stderr();
  EXPECT_EQ(item_row(a), (std::vector<std::string>{"root", "110.0", "70.0"}));

  // An id of no row: null, and still one log row.
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("board_items_delete", {{"id", "nothing"}}), nullptr);
  EXPECT_EQ(log_rows(before).at(0).row_id, "nothing");
}

// Each seeded row breaks the frame model in its own way. The parent's position is added when the
// parent is a row of the same board; otherwise the item's own numbers are kept.
TEST_F(BoardHierarchy, RepairDetachesEveryBrokenLinkAtItsBoardPosition) {
  const std::string frame = build().board_item(board, Row().kind("frame").at(100, 50).on(layer));
  // With foreign keys on, SQLite would reject a parent id that has no row. They go back on right
  // after this insert.
  build().sql("PRAGMA foreign_keys = OFF");
  const std::string missing = build().board_item(board, Row().at(7, 8).in("no-such-row").on(layer));
  build().sql("PRAGMA foreign_keys = ON");
  // A cycle of two items, neither at the root.
  const std::string c1 = build().board_item(board, Row().at(1, 1).on(layer));
  const std::string c2 = build().board_item(board, Row().at(2, 2).in(c1).on(layer));
  // Neither item can be inserted pointing at one that does not exist yet, so the loop is closed
  // with an update.
  build().sql("UPDATE board_items SET parent_id = ?1 WHERE id = ?2", c2, c1);
  const std::string foreign = build().board_item(build().board("Other"), Row().kind("frame").at(500, 500));
  const std::string abroad = build().board_item(board, Row().at(3, 4).in(foreign).on(layer));
  const std::string under_shape_parent = build().board_item(board, Row().kind("shape").at(10, 10).on(layer));
  const std::string under_shape = build().board_item(board, Row().at(1, 2).in(under_shape_parent).on(layer));
  const std::string framed_frame = build().board_item(board, Row().kind("frame").at(5, 5).in(frame).on(layer));
  const std::string deleted_orphan = build().board_item(board, Row().at(1, 1).in(c1).on(layer).deleted("d"));
  const std::string kept = build().board_item(board, Row().at(9, 9).in(frame).on(layer));

  const std::string err_text = list_capturing_stderr();
  // The six are missing, c1, c2, abroad, under_shape and framed_frame. The deleted orphan and the
  // child of a proper frame are not counted.
  EXPECT_NE(err_text.find("board " + board + ": found 6 orphan child item(s)"), std::string::npos) << err_text;
  EXPECT_EQ(item_row(missing), (std::vector<std::string>{"root", "7.0", "8.0"}));
  // Both sums use the positions from before the repair: 1 + 2 = 3 for each item. Had c2 been added
  // to an already moved c1, it would end at 2 + 3 = 5.
  EXPECT_EQ(item_row(c1), (std::vector<std::string>{"root", "3.0", "3.0"}));
  EXPECT_EQ(item_row(c2), (std::vector<std::string>{"root", "3.0", "3.0"}));
  // The parent at 500, 500 is on another board, so its coordinates mean nothing here and are not
  // added.
  EXPECT_EQ(item_row(abroad), (std::vector<std::string>{"root", "3.0", "4.0"}));
  EXPECT_EQ(item_row(under_shape), (std::vector<std::string>{"root", "11.0", "12.0"}));
  // The parent is a sound root frame; the link is broken because a frame may not be a child. The
  // sums are 100 + 5 and 50 + 5.
  EXPECT_EQ(item_row(framed_frame), (std::vector<std::string>{"root", "105.0", "55.0"}));
  // Deleted items are passed over and keep both link and offsets.
  EXPECT_EQ(item_row(deleted_orphan), (std::vector<std::string>{c1, "1.0", "1.0"}));
  EXPECT_EQ(item_row(kept), (std::vector<std::string>{frame, "9.0", "9.0"}));
  // The repair reports to standard error and leaves the change log empty.
  EXPECT_TRUE(log_rows().empty());
}

// A broken link whose coordinates do not read as numbers (a parent's x
// stored as text) is left as it is: adding it up would invent a position.
TEST_F(BoardHierarchy, RepairLeavesALinkWhoseCoordinatesDoNotRead) {
  const std::string unreadable = build().board_item(board, Row().kind("frame").at(100, 50).on(layer).deleted("d"));
  // SQLite keeps text that is not a number as text even in a numeric column, so this update
  // succeeds.
  build().sql("UPDATE board_items SET x = 'left' WHERE id = ?1", unreadable);
  // The same deleted frame with readable numbers, to show that one unreadable link does not stop
  // the repair of the others.
  const std::string frame = build().board_item(board, Row().kind("frame").at(100, 50).on(layer).deleted("d"));
  const std::string stuck = build().board_item(board, Row().at(10, 20).in(unreadable).on(layer));
  const std::string moved = build().board_item(board, Row().at(10, 20).in(frame).on(layer));

  const std::string err_text = list_capturing_stderr();
  // The count covers the links that were repaired, so the unreadable one is not in it.
  EXPECT_NE(err_text.find("board " + board + ": found 1 orphan child item(s)"), std::string::npos) << err_text;
  EXPECT_EQ(item_row(stuck), (std::vector<std::string>{unreadable, "10.0", "20.0"}));
  EXPECT_EQ(item_row(moved), (std::vector<std::string>{"root", "110.0", "70.0"}));
}

// The deletion takes the frame and its live direct children. A child deleted earlier keeps its old
// time, and a grandchild stays alive.
TEST_F(BoardHierarchy, DeleteWithChildrenGoesOneLevelDownAndCountsWhatItDeleted) {
  const std::string frame = build().board_item(board, Row().kind("frame").at(100, 0).on(layer));
  const std::string a = build().board_item(board, Row().in(frame).on(layer));
  const std::string b = build().board_item(board, Row().at(1, 0).in(frame).on(layer));
  const std::string earlier = build().board_item(board, Row().in(frame).on(layer).deleted("earlier"));
  build().sql("PRAGMA foreign_keys = OFF");
  const std::string grandchild = build().board_item(board, Row().at(5, 0).in(b).on(layer));
  build().sql("PRAGMA foreign_keys = ON");
  clock().set("2025-03-03T00:00:00Z");
  const std::string now = "2025-03-03T00:00:00+00:00";
  // The frame, a and b.
  EXPECT_EQ(ok("board_items_delete_with_children", {{"id", frame}}), 3);
  // The log names only the frame, although three rows changed.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{now, "board_items", frame, "delete", {}, {}, {}, "manual"}}));
  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM board_items WHERE id IN ('" + a + "', '" + frame + "')"),
            (std::vector<std::vector<std::string>>{{now, now}, {now, now}}));
  EXPECT_EQ(one("SELECT deleted_at FROM board_items WHERE id = '" + earlier + "'"), "earlier");
  EXPECT_EQ(listed_ids(board), (std::vector<std::string>{grandchild}));
  // Just one level is added: b's own offset 1 plus 5 gives 6. The frame's 100 is not part of it,
  // although b was inside that frame.
  EXPECT_EQ(item_row(grandchild), (std::vector<std::string>{"root", "6.0", "0.0"}));

  // Already deleted, with a live child put back under it: the child only, no
  // log row, meta still stamped.
  build().sql("UPDATE board_items SET deleted_at = NULL WHERE id = ?1", a);
  clock().set("2025-03-04T00:00:00Z");
  EXPECT_EQ(ok("board_items_delete_with_children", {{"id", frame}}), 1);
  EXPECT_EQ(log_rows().size(), 1u);
  EXPECT_EQ(meta("updated_at"), "2025-03-04T00:00:00+00:00");
}

TEST_F(BoardHierarchy, RestoreBringsTheGivenRowsBackInOneLogRow) {
  clock().set("2025-04-01T00:00:00Z");
  ok("file_close");
  EXPECT_EQ(ok("board_items_restore", {{"ids", Json::array()}}), nullptr);  // no project needed for nothing
  // A second project, so the board and layer from SetUp do not apply from here on.
  open_seeded("again.mosk");
  const std::string b2 = build().board();
  const std::string frame = create_item(b2, "frame")["id"];
  const std::string a = create_item(b2, "text", frame)["id"];
  const std::string b = create_item(b2, "image", frame)["id"];
  EXPECT_EQ(ok("board_items_delete_with_children", {{"id", frame}}), 3);
  const int64_t before = last_log_id();
  // Kept to show that an empty list of ids does not even stamp the project.
  const auto stamp = meta("updated_at");
  EXPECT_EQ(ok("board_items_restore", {{"ids", Json::array()}}), nullptr);
  EXPECT_TRUE(log_rows(before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  clock().set("2025-04-02T00:00:00Z");
  const std::string now = "2025-04-02T00:00:00+00:00";
  EXPECT_EQ(ok("board_items_restore", {{"ids", {frame, a, b, "no-row"}}}), nullptr);
  // A restore covers many rows, so the row id is "*" and the new value lists the ids as given, in
  // that order, including one that has no row.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "board_items", "*", "restore", {}, {},
                                                    "[\"" + frame + "\",\"" + a + "\",\"" + b + "\",\"no-row\"]",
                                                    "manual"}}));
  Json items = ok("board_items_list", {{"boardId", b2}});
  ASSERT_EQ(items.size(), 3u);
  for (const Json& item : items) {
    EXPECT_EQ(item["updated_at"], now);
    // Deleting and restoring leave the parent links alone. Because the frame returns in the same
    // call as its children, the listing finds nothing to repair; restored without it, they would
    // be moved to the root.
    EXPECT_EQ(item["parent_id"], item["id"] == frame ? Json(nullptr) : Json(frame));
  }
}

// A layer deleted while its item was deleted: the item comes back on that
// layer's id, and the backfill, which fills only items without a layer, keeps
// it there.
TEST_F(BoardHierarchy, RestoreKeepsTheLayerDeletedMeanwhile) {
  using Rows = std::vector<std::vector<std::string>>;
  const std::string extra = ok("board_layer_create", {{"boardId", board}, {"name", "Extra"}})["id"];
  const std::string item = build().board_item(board, Row().on(extra));
  ok("board_items_delete", {{"id", item}});
  ok("board_layer_delete", {{"id", extra}});
  // Deleting the layer does not clear its id from an item that is already deleted.
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + item + "'"), extra);
  const int64_t before = last_log_id();
  clock().set("2025-04-03T00:00:00Z");
  ok("board_items_restore", {{"ids", {item}}});
  EXPECT_EQ(q("SELECT layer_id, updated_at, coalesce(deleted_at, 'live') FROM board_items WHERE id = '" + item + "'"),
            (Rows{{extra, "2025-04-03T00:00:00+00:00", "live"}}));
  EXPECT_EQ(log_rows(before).size(), 1u);

  // The backfill of the next listings fills only the item without a layer.
  const std::string layerless = build().board_item(board, Row());
  ASSERT_EQ(ok("board_layers_list", {{"boardId", board}}).size(), 1u);
  // Both items are listed, so an item on a deleted layer is not filtered out.
  EXPECT_EQ(listed_ids(board).size(), 2u);
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + item + "'"), extra);
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + layerless + "'"), layer);
}

}  // namespace
}  // namespace mosk::testing
