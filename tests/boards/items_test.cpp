// Board items: creation, listing, data, geometry, rotation, stacking and
// render quality.
#include <gtest/gtest.h>

#include "boards/boards_fixture.h"

namespace mosk::testing {
namespace {

// Runs the item commands from creation to stacking and compares the returned item with the stored
// rows and the change log. Tests make their own boards, often without a layer, because creating,
// listing and stacking supply a default layer when it is missing. build() seeds rows with chosen
// stacking numbers, dates and deletion marks without logging them, while create_item() goes
// through the command. Where a test has logged something already, it takes last_log_id() first and
// compares only the rows after it.
class BoardItems : public BoardsTest {
 protected:
  // SQLite's text for an id that refers to no row. The commands pass it on for an unknown board or
  // parent instead of a message of their own.
  const std::string kFk = "sqlite error: FOREIGN KEY constraint failed";
};

// Kinds match by exact text: another case, a leading space or an empty string is unknown.
TEST_F(BoardItems, KindsAreCheckedExactlyBeforeTheProject) {
  const std::string board = build().board();
  for (const char* kind : {"text", "path", "image", "shape", "frame", "table", "product", "alternative", "schedule",
                           "versions", "project-summary"})
    EXPECT_EQ(create_item(board, kind)["type"], kind);
  // From here a call that reached the project would report that none is open, so the error about
  // the kind proves the order of the checks.
  ok("file_close");
  for (const char* kind : {"Text", " text", "widget", ""})
    EXPECT_EQ(err("board_items_create", {{"boardId", board}, {"itemType", kind}, {"x", 0}, {"y", 0}, {"width", 1},
                                         {"height", 1}, {"data", "{}"}, {"parentId", nullptr}}),
              invalid(std::string("Unknown item type: ") + kind));
}

// Creation takes a zero width, a negative height and data that is not JSON just as they are given.
TEST_F(BoardItems, CreateOnABoardWithoutLayersMakesLayerOneAndLogsOnlyTheItem) {
  const std::string board = build().board();
  Json item = ok("board_items_create", {{"boardId", board}, {"itemType", "text"}, {"x", 10}, {"y", -2.5},
                                        {"width", 0}, {"height", -1}, {"data", "not json"}});  // parentId absent
  std::vector<std::string> keys;
  // Collected in the order they are stored, because the order of the keys is part of what is
  // checked.
  for (auto& [k, v] : item.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "board_id", "type", "x", "y", "width", "height", "z_index",
                                            "rotation", "data", "parent_id", "child_order", "created_at",
                                            "updated_at", "render_quality", "layer_id"}));
  // The dumped texts are compared because JSON equality treats 10 and 10.0 as the same number; the
  // text also fixes the order of the keys.
  EXPECT_EQ(item.dump(),
            Json({{"id", item["id"]}, {"board_id", board}, {"type", "text"}, {"x", 10.0}, {"y", -2.5},
                  {"width", 0.0}, {"height", -1.0}, {"z_index", 0}, {"rotation", 0.0}, {"data", "not json"},
                  {"parent_id", nullptr}, {"child_order", 0.0}, {"created_at", kStart}, {"updated_at", kStart},
                  {"render_quality", nullptr}, {"layer_id", one("SELECT id FROM board_layers")}})
                .dump());
  EXPECT_EQ(q("SELECT name, position, is_default FROM board_layers"),
            (std::vector<std::vector<std::string>>{{"Layer 1", "0.0", "1"}}));
  // The layer was inserted by the same call, yet the log mentions only the item.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kStart, "board_items", item["id"], "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kStart);
}

// A new item goes one above the highest live item at its level, on whatever layer that is: 9 + 1 =
// 10. The deleted 50 does not count. This differs from bringing an item to the front, which looks
// at one layer only.
TEST_F(BoardItems, CreateStacksAboveItsLevelAcrossLayers) {
  const std::string board = build().board();
  const std::string a = build().board_layer(board, "A", 0, true);
  const std::string b = build().board_layer(board, "B", 1);
  const std::string frame = build().board_item(board, Row().kind("frame").z(2).on(a));
  build().board_item(board, Row().z(9).on(b));
  build().board_item(board, Row().z(50).on(b).deleted("d"));
  EXPECT_EQ(create_item(board)["z_index"], 10);
  // Inside a frame without live children the count starts again.
  EXPECT_EQ(create_item(board, "text", frame)["z_index"], 0);
  EXPECT_EQ(create_item(board, "image", frame)["z_index"], 1);
}

TEST_F(BoardItems, CreateFailuresOnTheForeignKeysLeaveNoRowBehind) {
  EXPECT_EQ(err("board_items_create", {{"boardId", "no-board"}, {"itemType", "text"}, {"x", 0}, {"y", 0},
                                       {"width", 1}, {"height", 1}, {"data", "{}"}, {"parentId", nullptr}}),
            app_error("Sqlite", kFk));
  const std::string board = build().board();
  EXPECT_EQ(err("board_items_create", {{"boardId", board}, {"itemType", "text"}, {"x", 0}, {"y", 0}, {"width", 1},
                                       {"height", 1}, {"data", "{}"}, {"parentId", "no-item"}}),
            app_error("Sqlite", kFk));
  // A successful creation here would also make a layer, so zero shows that the failed call leaves
  // neither item nor layer.
  EXPECT_EQ(one("SELECT count(*) FROM board_layers"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM board_items"), "0");
  EXPECT_TRUE(log_rows().empty());
}

// The order is by z_index, then by creation time. The child with 0 comes first, and the three
// items with 1 follow by date. A frame's child gets no special place in the list.
TEST_F(BoardItems, ListBackfillsTheDefaultLayerWithoutTouchingUpdatedAtAndIsFlat) {
  const std::string board = build().board();
  const std::string frame = build().board_item(board, Row().kind("frame").z(1).created("2024-01-02"));
  const std::string child = build().board_item(board, Row().z(0).in(frame));
  const std::string tie_late = build().board_item(board, Row().z(1).created("2024-01-03"));
  const std::string tie_early = build().board_item(board, Row().z(1).created("2024-01-01"));
  build().board_item(board, Row().deleted("d"));
  const auto stamp = meta("updated_at");

  EXPECT_EQ(listed_ids(board), (std::vector<std::string>{child, tie_early, frame, tie_late}));
  const std::string layer = one("SELECT id FROM board_layers WHERE board_id = '" + board + "'");
  EXPECT_EQ(col("SELECT DISTINCT layer_id FROM board_items"), (std::vector<std::string>{layer}));  // gone too
  // Filling in the layer is not counted as a change to the item, so its stamp, the log and the
  // project's own stamp stay as they were.
  EXPECT_EQ(col("SELECT DISTINCT updated_at FROM board_items"),
            (std::vector<std::string>{std::string(ProjectBuilder::kBuiltAt)}));
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_EQ(ok("board_items_list", {{"boardId", build().board()}}), Json::array());
  // Listing an unknown board fails on a foreign key because it tries to give that board a default
  // layer.
  EXPECT_EQ(err("board_items_list", {{"boardId", "no-board"}}), app_error("Sqlite", kFk));
}

// Each kind of change has its own text form in the log: data is logged as the raw string, geometry
// as one object with sorted keys, rotation as a bare number and render quality as a JSON value.
TEST_F(BoardItems, ChangeLogTextsOfDataGeometryRotationAndRenderQuality) {
  const std::string board = build().board();
  const std::string id = create_item(board)["id"];
  struct Case {
    const char* command;
    Json args;
    const char* field;
    const char* old_text;
    const char* new_text;
  };
  // The cases run in this order on one item, so each old text is what the earlier cases left
  // behind; a case cannot be moved or removed alone. A rotation of 450 is kept and not reduced to
  // 90.
  const Case cases[] = {
      {"board_items_update_data", {{"data", "{\"a\":1}"}}, "data", "{}", "{\"a\":1}"},
      {"board_items_update_data", {{"data", "{\"a\":1}"}}, "data", "{\"a\":1}", "{\"a\":1}"},
      {"board_items_update_geometry", {{"x", 15}, {"y", 20}, {"width", 200}, {"height", 150}}, "geometry",
       R"({"height":150.0,"width":200.0,"x":10.0,"y":20.0})", R"({"height":150.0,"width":200.0,"x":15.0,"y":20.0})"},
      {"board_items_update_geometry", {{"x", 0.1}, {"y", -3}, {"width", 1e16}, {"height", 2.5}}, "geometry",
       R"({"height":150.0,"width":200.0,"x":15.0,"y":20.0})", R"({"height":2.5,"width":1e+16,"x":0.1,"y":-3.0})"},
      {"board_items_set_rotation", {{"rotation", 450}}, "rotation", "0", "450"},
      {"board_items_set_rotation", {{"rotation", 45.5}}, "rotation", "450", "45.5"},
      {"board_items_set_render_quality", {{"quality", "low"}}, "render_quality", "null", "\"low\""},
      {"board_items_set_render_quality", {{"quality", nullptr}}, "render_quality", "\"low\"", "null"},
  };
  for (const Case& c : cases) {
    // Each case gets a new time, so a stamp left by the previous command cannot pass for this
    // one's.
    clock().advance_ms(1500);
    const std::string now = format_rfc3339(clock().now());
    Json args = c.args;
    args["id"] = id;
    const int64_t before = last_log_id();
    Json item = ok(c.command, args);
    EXPECT_EQ(item["updated_at"], now) << c.command;
    EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "board_items", id, "update", c.field, c.old_text,
                                                      c.new_text, "manual"}}))
        << c.command;
    EXPECT_EQ(meta("updated_at"), now);
  }
  Json item = ok("board_items_list", {{"boardId", board}})[0];
  EXPECT_EQ(item["rotation"], 45.5);
  EXPECT_EQ(item["render_quality"], nullptr);
  EXPECT_EQ(item["width"], 1e16);
  // Clearing the quality must store a real SQL null; the text 'null' would give "text" here.
  EXPECT_EQ(one("SELECT typeof(render_quality) FROM board_items"), "null");
}

TEST_F(BoardItems, RenderQualityIsCheckedBeforeTheProject) {
  ok("file_close");
  EXPECT_EQ(err("board_items_set_render_quality", {{"id", "x"}, {"quality", "LOW"}}),
            invalid("Invalid render quality 'LOW'. Expected one of: full, low, hidden."));
  // Null is a valid value that clears the quality, so this call passes the first check and stops
  // at the missing project.
  EXPECT_EQ(err("board_items_set_render_quality", {{"id", "x"}, {"quality", nullptr}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

// Front is the highest number plus one and back the lowest minus one, taken over live items with
// the same layer and the same parent, the item itself included. Repeating a command therefore
// keeps moving the number.
TEST_F(BoardItems, StackingMovesOneStepPastItsLayerAndLevel) {
  const std::string board = build().board();
  const std::string base = build().board_layer(board, "Base", 0, true);
  const std::string other = build().board_layer(board, "Other", 1);
  const std::string alone = build().board_item(board, Row().on(other).z(0));
  auto z = [&](const char* command, const std::string& id) { return ok(command, {{"id", id}})["z_index"]; };
  EXPECT_EQ(z("board_items_send_to_back", alone), -1);
  EXPECT_EQ(z("board_items_send_to_back", alone), -2);
  EXPECT_EQ(z("board_items_bring_to_front", alone), -1);  // the item counts itself: -2 + 1
  EXPECT_EQ(z("board_items_bring_to_front", alone), 0);

  const std::string mover = build().board_item(board, Row().on(base).z(0));
  build().board_item(board, Row().on(base).z(2));
  build().board_item(board, Row().on(base).z(7));
  // This row and the other decoys are all above 7. If deleted items, other layers or children of a
  // frame were counted, the result would be 31, 21 or 41 instead of 8.
  build().board_item(board, Row().on(base).z(30).deleted("d"));
  build().board_item(board, Row().on(other).z(20));
  const std::string frame = build().board_item(board, Row().kind("frame").on(base).z(3));
  build().board_item(board, Row().on(base).z(40).in(frame));
  const int64_t before = last_log_id();
  EXPECT_EQ(z("board_items_bring_to_front", mover), 8);
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{{kStart, "board_items", mover, "update", "z_index", "0", "8", "manual"}}));
  EXPECT_EQ(z("board_items_send_to_back", mover), 1);  // below 2, the lowest of the others

  // A child counts only the live children of its parent on its layer.
  const std::string child = build().board_item(board, Row().on(base).z(5).in(frame));
  build().board_item(board, Row().on(other).z(90).in(frame));
  // The highest sibling on this layer has 40, which gives 41. Going back then looks at 40 and the
  // item's own 41, which gives 39; the 90 is on another layer.
  EXPECT_EQ(z("board_items_bring_to_front", child), 41);
  EXPECT_EQ(z("board_items_send_to_back", child), 39);
}

TEST_F(BoardItems, StackingGivesTheBoardsLayerlessItemsTheDefaultLayer) {
  const std::string board = build().board();
  const std::string a = build().board_item(board, Row().z(3));
  const std::string b = build().board_item(board, Row().z(4));
  Json item = ok("board_items_bring_to_front", {{"id", a}});
  // The default layer must be filled in for both items before the count: 4 + 1 = 5. If only the
  // moved item got it, that item would be alone on the layer and end at 3 + 1 = 4.
  EXPECT_EQ(item["z_index"], 5);
  const std::string layer = one("SELECT id FROM board_layers");
  EXPECT_EQ(item["layer_id"], layer);
  EXPECT_EQ(one("SELECT layer_id FROM board_items WHERE id = '" + b + "'"), layer);
  // The neighbour received a layer but not a new stamp, as in a listing.
  EXPECT_EQ(one("SELECT updated_at FROM board_items WHERE id = '" + b + "'"), ProjectBuilder::kBuiltAt);
}

// These commands work on a deleted item and leave it deleted, unlike setting its parent or layer,
// which answers that the item is not found.
TEST_F(BoardItems, OneItemCommandsChangeDeletedItemsAndRefuseUnknownIds) {
  const std::string board = build().board();
  const std::string layer = build().board_layer(board, "L", 0, true);
  const std::string gone = build().board_item(board, Row().on(layer).deleted("d"));
  // Each row is a command name and its arguments without the id, both held as Json. The two
  // stacking commands need nothing but the id.
  const Json changes[][2] = {
      {"board_items_update_data", {{"data", "{}"}}},
      {"board_items_update_geometry", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}},
      {"board_items_set_rotation", {{"rotation", 90}}},
      {"board_items_send_to_back", Json::object()},
      {"board_items_bring_to_front", Json::object()},
      {"board_items_set_render_quality", {{"quality", "hidden"}}},
  };
  for (const auto& [command, extra] : changes) {
    Json args = extra;
    args["id"] = gone;
    const int64_t before = last_log_id();
    clock().advance_ms(1000);
    Json item = ok(command.get<std::string>(), args);
    EXPECT_EQ(item["updated_at"], format_rfc3339(clock().now())) << command;
    EXPECT_EQ(log_rows(before).size(), 1u) << command;

    args["id"] = "unknown";
    EXPECT_EQ(err(command.get<std::string>(), args), invalid("board item not found: unknown")) << command;
  }
  EXPECT_EQ(one("SELECT deleted_at FROM board_items WHERE id = '" + gone + "'"), "d");
  // The deleted row really took the new value; it was not just returned.
  EXPECT_EQ(one("SELECT rotation FROM board_items WHERE id = '" + gone + "'"), "90.0");
  EXPECT_EQ(listed_ids(board), std::vector<std::string>{});
  EXPECT_EQ(one("SELECT count(*) FROM events WHERE row_id = 'unknown'"), "0");
}

}  // namespace
}  // namespace mosk::testing
