// Boards: listing, creation, the three settings, deletion and duplication.
#include <gtest/gtest.h>

#include "boards/boards_fixture.h"

namespace mosk::testing {
namespace {

// Drives the board commands through ok and err and checks three things: the returned JSON, the
// rows in the project's tables and the change log. build() plants rows directly in the database
// for states the commands would not produce themselves, and q, col and one read rows back. Time
// comes from a test clock that stands at kStart until a test sets it, so timestamps compare
// exactly. Tests take last_log_id() before a step and pass it to log_rows to see only the rows
// that step added.
class Boards : public BoardsTest {};

TEST_F(Boards, CreateAppendsAfterTheLiveBoardsWithDefaultsAndOneLogRow) {
  EXPECT_EQ(ok("boards_list"), Json::array());
  Json first = ok("boards_create", {{"name", " Mood "}});
  // The keys are collected in the order they come, so the comparison fixes the field order of the
  // answer as well as the set of fields.
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "background", "position", "created_at", "updated_at",
                                            "render_quality"}));
  EXPECT_EQ(first["name"], " Mood ");
  EXPECT_EQ(first["background"], "#FAF9F7");
  EXPECT_EQ(first["render_quality"], "full");
  // Compared as text because a numeric comparison would also accept the integer 1; the position
  // must be written as a float.
  EXPECT_EQ(first["position"].dump(), "1.0");
  EXPECT_EQ(first["created_at"], kStart);
  EXPECT_EQ(first["updated_at"], kStart);
  // Field, old value and new value stay empty for an insert; only an update fills them.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{kStart, "boards", first["id"], "insert", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kStart);
  EXPECT_EQ(one("SELECT count(*) FROM board_layers"), "0");  // layers come later, on demand

  // An empty name is accepted, as the spaces around " Mood " were kept: names are not checked or
  // trimmed.
  EXPECT_EQ(ok("boards_create", {{"name", ""}})["position"], 2.0);
  Json third = ok("boards_create", {{"name", "C"}});
  EXPECT_EQ(third["position"], 3.0);
  ok("boards_delete", {{"id", third["id"]}});
  // With the third board deleted the highest live position is 2.0, so the next is 3.0 again.
  // Positions can therefore repeat between live and deleted boards.
  EXPECT_EQ(ok("boards_create", {{"name", "D"}})["position"], 3.0);  // deleted boards do not count
  EXPECT_EQ(ok("boards_list").size(), 3u);
  EXPECT_TRUE(events().empty());  // board commands send no event
}

TEST_F(Boards, ListOrdersByPositionThenCreationAndLeavesDeletedOut) {
  // "late" is inserted before "early" at the same position, so insertion order cannot pass for
  // creation order. "first" was created last of the live ones but leads with 0.5, and "gone" would
  // lead with 0.1 if deleted boards were listed.
  build().sql("INSERT INTO boards (id, name, position, created_at, updated_at, deleted_at) VALUES "
              "('late', 'L', 1.0, '2024-02-01T00:00:00+00:00', 'u', NULL), "
              "('early', 'E', 1.0, '2024-01-01T00:00:00+00:00', 'u', NULL), "
              "('first', 'F', 0.5, '2024-03-01T00:00:00+00:00', 'u', NULL), "
              "('gone', 'G', 0.1, '2024-03-01T00:00:00+00:00', 'u', 'd')");
  std::vector<std::string> ids;
  for (const Json& b : ok("boards_list")) ids.push_back(b["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "early", "late"}));
}

TEST_F(Boards, SettingsAreStoredAsGivenAndLoggedAsJsonStrings) {
  const std::string id = ok("boards_create", {{"name", "Old \"name\""}})["id"];
  struct Case {
    const char* command;
    const char* key;
    const char* field;
    const char* value;
    const char* old_log;
    const char* new_log;
  };
  // The order of the cases matters: each old_log is the value the board holds when that case runs.
  // The second rename finds "New" already stored and still logs a row. The log holds JSON text, so
  // the quotes in the first name appear escaped.
  const Case cases[] = {
      {"boards_rename", "name", "name", "New", R"("Old \"name\"")", R"("New")"},
      {"boards_rename", "name", "name", "New", R"("New")", R"("New")"},  // unchanged is still a change
      {"boards_set_background", "background", "background", "not a colour", R"("#FAF9F7")", R"("not a colour")"},
      {"boards_set_render_quality", "quality", "render_quality", "hidden", R"("full")", R"("hidden")"},
  };
  // The clock is set in the "Z" form, but timestamps are stored with "+00:00" and keep the
  // microseconds.
  clock().set("2025-03-04T05:06:07.123456Z");
  const std::string now = "2025-03-04T05:06:07.123456+00:00";
  for (const Case& c : cases) {
    const int64_t before = last_log_id();
    // The render quality command takes the board as "boardId", the other two as "id".
    const char* id_key = std::string(c.command) == "boards_set_render_quality" ? "boardId" : "id";
    Json board = ok(c.command, {{id_key, id}, {c.key, c.value}});
    EXPECT_EQ(board[c.field], c.value) << c.command;
    EXPECT_EQ(board["updated_at"], now);
    EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "boards", id, "update", c.field, c.old_log, c.new_log,
                                                      "manual"}}));
  }
  EXPECT_EQ(meta("updated_at"), now);
}

TEST_F(Boards, SettingsOfNoLiveBoardFailAndWriteNothing) {
  const std::string id = ok("boards_create", {{"name", "B"}})["id"];
  ok("boards_delete", {{"id", id}});
  // Taken after the delete, so that the delete's own log row is not counted against the failing
  // commands.
  const int64_t before = last_log_id();
  // A deleted board and an id that never existed give the same error.
  for (const std::string& target : {id, std::string("nope")}) {
    EXPECT_EQ(err("boards_rename", {{"id", target}, {"name", "x"}}), invalid("board not found: " + target));
    EXPECT_EQ(err("boards_set_background", {{"id", target}, {"background", "x"}}),
              invalid("board not found: " + target));
    EXPECT_EQ(err("boards_set_render_quality", {{"boardId", target}, {"quality", "low"}}),
              invalid("board not found: " + target));
  }
  EXPECT_TRUE(log_rows(before).empty());
}

TEST_F(Boards, RenderQualityIsCheckedBeforeTheProject) {
  const std::string id = ok("boards_create", {{"name", "B"}})["id"];
  // With the project closed, the error shows which check comes first: a bad quality is still
  // reported as such, and only the valid "low" gets as far as NoProjectOpen. "Full" and " low"
  // show that case and spaces count.
  ok("file_close");
  for (const char* bad : {"Full", " low", "", "medium"})
    EXPECT_EQ(err("boards_set_render_quality", {{"boardId", id}, {"quality", bad}}),
              invalid(std::string("Invalid render quality '") + bad + "'. Expected one of: full, low, hidden."));
  EXPECT_EQ(err("boards_set_render_quality", {{"boardId", id}, {"quality", "low"}}),
            app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(err("boards_list"), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(Boards, DeleteStampsTheLiveItemsAndKeepsTheLayers) {
  const std::string board = ok("boards_create", {{"name", "B"}})["id"];
  std::vector<std::string> live;
  for (int i = 0; i < 3; ++i) live.push_back(create_item(board)["id"]);
  // An item deleted earlier is planted directly, to show that deleting the board does not
  // overwrite its older time.
  const std::string gone = build().board_item(board, Row().deleted("2024-01-01T00:00:00+00:00"));
  clock().set("2025-02-01T00:00:00Z");
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("boards_delete", {{"id", board}}), nullptr);
  const std::string t1 = "2025-02-01T00:00:00+00:00";
  EXPECT_EQ(col("SELECT deleted_at FROM board_items ORDER BY deleted_at"),
            (std::vector<std::string>{"2024-01-01T00:00:00+00:00", t1, t1, t1}));
  // Deleting sets deleted_at alone; updated_at keeps the time of creation.
  EXPECT_EQ(q("SELECT deleted_at, updated_at FROM boards WHERE id = '" + board + "'"),
            (std::vector<std::vector<std::string>>{{t1, kStart}}));
  // The one layer was made on demand when the first item was created, and it outlives the board's
  // deletion.
  EXPECT_EQ(one("SELECT count(*) FROM board_layers WHERE deleted_at IS NULL"), "1");
  // The log gets a single row for the board; the three items stamped with it get none of their
  // own.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{t1, "boards", board, "delete", {}, {}, {}, "manual"}}));
  EXPECT_EQ(ok("boards_list"), Json::array());

  // Again: the board gets the later time, the items keep theirs.
  clock().set("2025-02-02T00:00:00Z");
  ok("boards_delete", {{"id", board}});
  EXPECT_EQ(one("SELECT deleted_at FROM boards WHERE id = '" + board + "'"), "2025-02-02T00:00:00+00:00");
  // Only items without a deletion time are stamped, so the second delete finds none and the three
  // keep t1.
  EXPECT_EQ(one("SELECT count(*) FROM board_items WHERE deleted_at = '" + t1 + "'"), "3");
  EXPECT_EQ(log_rows(before).size(), 2u);

  // An id of no board still succeeds with its log row.
  ok("boards_delete", {{"id", "nothing"}});
  EXPECT_EQ(log_rows(before).back().row_id, "nothing");
}

TEST_F(Boards, DuplicateOfAnEmptyBoardMakesTheBoardAndItsDefaultLayer) {
  const std::string source = ok("boards_create", {{"name", "Src"}})["id"];
  ok("boards_set_background", {{"id", source}, {"background", "#000"}});
  ok("boards_set_render_quality", {{"boardId", source}, {"quality", "low"}});
  const int64_t before = last_log_id();
  Json copy = ok("boards_duplicate", {{"id", source}, {"name", "Copy"}});
  EXPECT_EQ(copy["name"], "Copy");
  EXPECT_EQ(copy["background"], "#000");
  EXPECT_EQ(copy["render_quality"], "low");
  EXPECT_EQ(copy["position"], 2.0);
  // The copied background and quality are part of the insert: no update rows follow, and the new
  // layer is not logged either.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{kStart, "boards", copy["id"], "insert", {}, {}, {}, "manual"}}));
  // No board filter is needed: the source never held an item and so has no layer, and the single
  // row belongs to the copy.
  EXPECT_EQ(q("SELECT board_id, name, position, is_default FROM board_layers"),
            (std::vector<std::vector<std::string>>{{copy["id"], "Layer 1", "0.0", "1"}}));
  EXPECT_EQ(one("SELECT count(*) FROM board_items"), "0");
}

TEST_F(Boards, DuplicateRelinksAFrameAndItsChildrenOnTheNewDefaultLayer) {
  const std::string source = build().board("Src");
  const std::string bottom = build().board_layer(source, "Bottom", 0, true);
  const std::string top = build().board_layer(source, "Top", 1);
  build().sql("UPDATE board_layers SET visible = 0, locked = 1 WHERE id = ?1", top);
  // The children come before their frame in the z-order.
  const std::string frame = build().board_item(source, Row().kind("frame").at(100, 50).z(5).on(bottom));
  // The children have z 0 and 1, the frame z 5. A copy made in z-order reaches them before the
  // frame, so the frame's new id must be known first or the links set afterwards.
  const std::string a = build().board_item(source, Row().at(1, 2).z(0).in(frame).on(top));
  const std::string b = build().board_item(source, Row().at(3, 4).z(1).in(frame).on(bottom));
  // Values that differ from the defaults, so that the checks on the copy can tell copied fields
  // from freshly filled ones.
  build().sql("UPDATE board_items SET child_order = 7, render_quality = 'low', data = '{\"k\":1}' WHERE id = ?1", b);
  // A deleted item must not be copied; the size of 3 below would be 4 otherwise.
  build().board_item(source, Row().deleted("2024-01-01T00:00:00+00:00"));

  Json copy = ok("boards_duplicate", {{"id", source}, {"name", "Copy"}});
  const std::string copy_id = copy["id"];
  const std::string layer = one("SELECT id FROM board_layers WHERE board_id = '" + copy_id + "'");
  EXPECT_EQ(one("SELECT name FROM board_layers WHERE id = '" + layer + "'"), "Layer 1");

  Json items = ok("board_items_list", {{"boardId", copy_id}});
  ASSERT_EQ(items.size(), 3u);
  // The copies have new ids that the test cannot know, but z_index is carried over and distinct
  // here (0, 1 and 5), so it serves to find them.
  std::map<int64_t, Json> by_z;
  for (const Json& item : items) {
    EXPECT_EQ(item["layer_id"], layer);
    EXPECT_EQ(item["created_at"], kStart);
    EXPECT_EQ(item["board_id"], copy_id);
    by_z[item["z_index"].get<int64_t>()] = item;
  }
  const Json& frame_copy = by_z.at(5);
  EXPECT_NE(frame_copy["id"], frame);
  EXPECT_EQ(frame_copy["type"], "frame");
  EXPECT_EQ(frame_copy["parent_id"], nullptr);
  // The parent must be the frame's copy; the source frame's id would tie the new board to the old
  // one.
  for (int z : {0, 1}) EXPECT_EQ(by_z.at(z)["parent_id"], frame_copy["id"]);
  // A child's position is relative to its frame, so it is copied unchanged.
  EXPECT_EQ(by_z.at(0)["x"], 1.0);
  EXPECT_EQ(by_z.at(1)["child_order"], 7.0);
  EXPECT_EQ(by_z.at(1)["render_quality"], "low");
  EXPECT_EQ(by_z.at(1)["data"], "{\"k\":1}");
  // The source is untouched.
  EXPECT_EQ(listed_ids(source), (std::vector<std::string>{a, b, frame}));
}

TEST_F(Boards, DuplicateRepairsTheSourceFirstAndFailsOnNoLiveBoard) {
  const std::string source = build().board("Src");
  const std::string frame = build().board_item(source, Row().kind("frame").at(100, 50));
  const std::string child = build().board_item(source, Row().at(10, 20).in(frame));
  // Deleted by SQL behind the commands' back, which leaves the child pointing at a frame that is
  // no longer live.
  build().sql("UPDATE board_items SET deleted_at = 'd' WHERE id = ?1", frame);
  ::testing::internal::CaptureStderr();
  Json copy = ok("boards_duplicate", {{"id", source}, {"name", "Copy"}});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[WB15.3 integrity] board " + source + ": found 1 orphan child item(s); reparenting to root"),
            std::string::npos);
  // The repair writes to the source itself. The child moves to the root and keeps its place on the
  // board: 100 + 10 = 110 and 50 + 20 = 70.
  EXPECT_EQ(q("SELECT parent_id, x, y FROM board_items WHERE id = '" + child + "'"),
            (std::vector<std::vector<std::string>>{{"NULL", "110.0", "70.0"}}));
  // The copy is made from the repaired rows and holds the child alone, at the same place; the
  // deleted frame is not carried over.
  EXPECT_EQ(q("SELECT parent_id, x, y FROM board_items WHERE board_id = '" + copy["id"].get<std::string>() + "'"),
            (std::vector<std::vector<std::string>>{{"NULL", "110.0", "70.0"}}));

  build().sql("UPDATE boards SET deleted_at = 'd' WHERE id = ?1", source);
  const int64_t before = last_log_id();
  // Counts deleted boards too, so a row left by the failed duplicate would show up even if it were
  // marked as deleted.
  const std::string boards = one("SELECT count(*) FROM boards");
  // Unlike the settings commands, which answer "board not found", a missing source shows up here
  // as the database's own error.
  EXPECT_EQ(err("boards_duplicate", {{"id", source}, {"name", "Again"}}),
            app_error("Sqlite", "sqlite error: Query returned no rows"));
  EXPECT_EQ(one("SELECT count(*) FROM boards"), boards);
  EXPECT_TRUE(log_rows(before).empty());
}

}  // namespace
}  // namespace mosk::testing
