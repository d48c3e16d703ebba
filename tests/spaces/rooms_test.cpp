// Room order and room renaming.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace mosk::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// These tests send commands through the harness and then read the tables directly, so a wrong
// answer and a wrong write both show up. The project starts closed, and each test that needs one
// calls open_seeded itself.
class Rooms : public HarnessTest {
 protected:
  // Values come back as text, so positions are compared as "0" and "1". Sorting by position makes
  // the first row the first room.
  Rows order() { return build().select("SELECT room_name, position FROM room_order ORDER BY position"); }
};

TEST_F(Rooms, OrderIsReplacedWhole) {
  EXPECT_EQ(err("room_order_list"), app_error("NoProjectOpen", "no project is currently open"));
  open_seeded();
  EXPECT_EQ(ok("room_order_list"), Json::array());
  const Json saved = ok("room_order_save", {{"orderedRooms", {"Kitchen", "Bath"}}});
  const Json expected = {{{"room_name", "Kitchen"}, {"position", 0}}, {{"room_name", "Bath"}, {"position", 1}}};
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(ok("room_order_list"), expected);

  // Names are stored exactly as sent, with their spaces and even when empty, and the position is
  // the index in the sent list: " Hall " gets 0, "" gets 1, "Bath" gets 2. Kitchen is gone because
  // a save replaces the old rows.
  ok("room_order_save", {{"orderedRooms", {" Hall ", "", "Bath"}}});
  EXPECT_EQ(order(), (Rows{{" Hall ", "0"}, {"", "1"}, {"Bath", "2"}}));
  // An empty list is a valid save that clears the table.
  EXPECT_EQ(ok("room_order_save", {{"orderedRooms", Json::array()}}), Json::array());
  EXPECT_EQ(order(), Rows{});
  EXPECT_TRUE(log_rows().empty());
}

// "Hall" and "hall" count as the same name in this table, so the third insert fails after the old
// rows have been replaced. Kitchen and Bath can only survive if clearing and inserting share one
// transaction.
TEST_F(Rooms, AFailedSaveKeepsTheEarlierOrder) {
  open_seeded();
  ok("room_order_save", {{"orderedRooms", {"Kitchen", "Bath"}}});
  Json refused = err("room_order_save", {{"orderedRooms", {"Hall", "Office", "hall"}}});
  EXPECT_EQ(refused["tag"], "Sqlite");
  EXPECT_EQ(order(), (Rows{{"Kitchen", "0"}, {"Bath", "1"}}));
}

// No project is opened here, so whichever error comes back shows how far the command got. Blank
// names are refused first, and U+3000 shows that trimming covers Unicode spaces too.
TEST_F(Rooms, RenameIsCheckedAndSkippedBeforeTheProject) {
  for (const char* blank : {"", "   ", "\u3000"})
    EXPECT_EQ(err("room_rename", {{"oldName", "Kitchen"}, {"newName", blank}}),
              app_error("Invalid", "invalid input: room name cannot be empty"));
  // Both names are equal after trimming, so the command returns null without needing a project.
  EXPECT_EQ(ok("room_rename", {{"oldName", " Kitchen "}, {"newName", "Kitchen"}}), Json(nullptr));
  // The equality check respects letter case, so this pair goes on to the project and fails there.
  EXPECT_EQ(err("room_rename", {{"oldName", "Kitchen"}, {"newName", "kitchen"}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

// The fixtures pair each row that must change with a near match that must not. Products match the
// old name exactly, deleted ones included; the saved order matches in any letter case; spaces
// match only when live and of kind room.
TEST_F(Rooms, RenameReachesProductsOrderCodesAndRoomSpaces) {
  open_seeded();
  const std::string scheme = build().scheme("A", std::string("Kitchen"));
  const std::string live = build().product("Tap", std::string("Kitchen"), scheme);
  const std::string deleted = build().product("Old tap", std::string("Kitchen"));
  const std::string lower = build().product("Lower", std::string("kitchen"));
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", deleted);
  const std::string room = build().room("Kitchen");
  const std::string gone = build().room("Kitchen");
  build().sql("UPDATE spaces SET deleted_at = 't' WHERE id = ?1", gone);
  const std::string zone = build().room("Kitchen");
  build().sql("UPDATE spaces SET kind = 'zone' WHERE id = ?1", zone);
  const std::string pres = build().presentation("P");
  build().presentation_room(pres, "Kitchen", scheme);
  // Saved in lower case on purpose: this entry is renamed, while the product in "kitchen" stays as
  // it is.
  ok("room_order_save", {{"orderedRooms", {"kitchen", "Bath"}}});
  const auto stamp = meta("updated_at");

  // Both names are trimmed before use, so " Kitchen" finds Kitchen and "Cook room " is stored
  // without its last space.
  EXPECT_EQ(ok("room_rename", {{"oldName", " Kitchen"}, {"newName", "Cook room "}}), Json(nullptr));
  EXPECT_EQ(build().select("SELECT id, room, updated_at FROM products ORDER BY position"),
            (Rows{{live, "Cook room", std::string(ProjectBuilder::kBuiltAt)},
                  {deleted, "Cook room", std::string(ProjectBuilder::kBuiltAt)},
                  {lower, "kitchen", std::string(ProjectBuilder::kBuiltAt)}}));
  EXPECT_EQ(order(), (Rows{{"Cook room", "0"}, {"Bath", "1"}}));
  // The code K moves along with the name, which also leaves no code row under Kitchen. The later
  // rename to "kitchen" relies on that.
  EXPECT_EQ(build().select("SELECT room_name, prefix FROM room_prefixes WHERE prefix = 'K'"), (Rows{{"Cook room", "K"}}));
  EXPECT_EQ(build().select("SELECT id, name, updated_at FROM spaces ORDER BY position"),
            (Rows{{room, "Cook room", std::string(ProjectBuilder::kBuiltAt)},
                  {gone, "Kitchen", std::string(ProjectBuilder::kBuiltAt)},
                  {zone, "Kitchen", std::string(ProjectBuilder::kBuiltAt)}}));
  // Schemes and presentations keep their text.
  EXPECT_EQ(build().select("SELECT room FROM schemes WHERE id = '" + scheme + "'"), (Rows{{"Kitchen"}}));
  EXPECT_EQ(build().select("SELECT room FROM presentation_rooms"), (Rows{{"Kitchen"}}));
  EXPECT_TRUE(log_rows().empty());
  // A room rename leaves the project's own stamp alone, just as it leaves updated_at on the rows
  // it changes.
  EXPECT_EQ(meta("updated_at"), stamp);

  // Only letter case: the room's own rows are renamed.
  ok("room_rename", {{"oldName", "Cook room"}, {"newName", "COOK ROOM"}});
  EXPECT_EQ(order()[0][0], "COOK ROOM");
  // Onto a name used only by products: the rooms merge.
  ok("room_rename", {{"oldName", "COOK ROOM"}, {"newName", "kitchen"}});
  EXPECT_EQ(build().select("SELECT DISTINCT room FROM products"), (Rows{{"kitchen"}}));
  // An unused old name changes nothing.
  EXPECT_EQ(ok("room_rename", {{"oldName", "Nowhere"}, {"newName", "Somewhere"}}), Json(nullptr));
}

// Kitchen already has a code row, so moving Bathroom's code onto that name breaks uniqueness. The
// product, the space and the code must all still say Bathroom afterwards, whichever of them was
// updated before the failure.
TEST_F(Rooms, RenameOntoAnotherRoomsCodeRollsEverythingBack) {
  open_seeded();
  const std::string product = build().product("Basin", std::string("Bathroom"));
  const std::string space = build().room("Bathroom");
  Json refused = err("room_rename", {{"oldName", "Bathroom"}, {"newName", "Kitchen"}});
  EXPECT_EQ(refused["tag"], "Sqlite");
  EXPECT_EQ(build().select("SELECT room FROM products WHERE id = '" + product + "'"), (Rows{{"Bathroom"}}));
  EXPECT_EQ(build().select("SELECT name FROM spaces WHERE id = '" + space + "'"), (Rows{{"Bathroom"}}));
  EXPECT_EQ(build().select("SELECT prefix FROM room_prefixes WHERE room_name = 'Bathroom'"), (Rows{{"B"}}));
}

}  // namespace
}  // namespace mosk::testing
